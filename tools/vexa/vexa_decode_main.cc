// vexa_decode: prints the text of every block of the given log files to
// standard output, in file order, and each damaged byte range as one line on
// standard error ("FILE: damaged bytes FIRST-LAST: WHY"). Encrypted blocks
// need the server's secp256k1 private key, as 64 hexadecimal digits.
//
// Exit status: 0 when every byte decoded, 1 when there was damage, 2 for bad
// usage, a file that could not be read or output that could not be written.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/vexa/hex_bytes.h"
#include "tools/vexa/openssl_ecdh.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

const char kUsage[] = "usage: vexa_decode [--key SERVER_PRIVATE_KEY_HEX] FILE...\n";

enum Status { kDecoded = 0, kDamaged = 1, kTrouble = 2 };

struct Options {
  std::vector<uint8_t> key;
  std::vector<std::string> files;
};

bool ParseKey(const std::string& hex, std::vector<uint8_t>* key) {
  return hex.size() == 64 && HexToBytes(hex, key) && !OpenSslPublicKey(*key).empty();
}

// False with what is wrong when the arguments do not follow the usage.
bool ParseOptions(int argc, char** argv, Options* options, std::string* problem) {
  bool only_files = false;
  bool have_key = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (only_files || arg == "-" || arg.empty() || arg[0] != '-') {
      options->files.push_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "--key") {
      if (have_key || i + 1 >= argc) {
        *problem = have_key ? "--key given twice" : "--key needs a value";
        return false;
      }
      if (!ParseKey(argv[++i], &options->key)) {
        *problem = "--key takes the server's secp256k1 private key as 64 hexadecimal digits";
        return false;
      }
      have_key = true;
    } else {
      *problem = "unknown option " + arg;
      return false;
    }
  }
  if (options->files.empty()) *problem = "no file given";
  return !options->files.empty();
}

void ReportDamage(const std::string& path, const VexaDamage& damage) {
  fflush(stdout);  // So that where both streams meet, they follow the file's order.
  fprintf(stderr, "%s: %s\n", path.c_str(), damage.Text().c_str());
}

Status DecodeOne(const VexaDecoder& decoder, const std::string& path) {
  std::string bytes, error;
  if (!ReadFileBytes(path, &bytes, &error)) {
    fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return kTrouble;
  }
  const VexaDecodeResult result = decoder.Decode(bytes.data(), bytes.size());
  size_t damage = 0;
  for (const VexaBlock& block : result.blocks) {
    for (; damage < result.damage.size() && result.damage[damage].first < block.offset; ++damage) {
      ReportDamage(path, result.damage[damage]);
    }
    fwrite(block.text.data(), 1, block.text.size(), stdout);
  }
  for (; damage < result.damage.size(); ++damage) ReportDamage(path, result.damage[damage]);
  return result.damage.empty() ? kDecoded : kDamaged;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string problem;
  if (!ParseOptions(argc, argv, &options, &problem)) {
    fprintf(stderr, "vexa_decode: %s\n%s", problem.c_str(), kUsage);
    return kTrouble;
  }
  const VexaDecoder decoder(options.key);
  int status = kDecoded;
  for (const std::string& path : options.files) status = std::max<int>(status, DecodeOne(decoder, path));
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "vexa_decode: cannot write standard output: %s\n", strerror(errno));
    return kTrouble;
  }
  return status;
}
