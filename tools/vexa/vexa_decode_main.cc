// vexa_decode: prints the text of every block of the given log files to
// standard output, in file order, each block as soon as it has decoded, and
// each damaged byte range as one line on standard error ("FILE: damaged
// bytes FIRST-LAST: WHY"). Encrypted blocks need the server's secp256k1
// private key, as 64 hexadecimal digits; the key text is never printed.
//
// Exit status: 0 when every byte of every file belonged to a block that
// framed and decoded, 1 when there was damage, 2 for bad usage, a file that
// could not be read or output that could not be written.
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
const char kHelp[] =
    "Prints the text of the blocks of vexa log files to standard output, in\n"
    "file order, and each damaged byte range to standard error as\n"
    "\"FILE: damaged bytes FIRST-LAST: WHY\".\n"
    "\n"
    "  --key HEX, --key=HEX  the server's secp256k1 private key, 64 hexadecimal\n"
    "                        digits, for encrypted blocks\n"
    "  --help                this text\n"
    "\n"
    "Exit status: 0 when every byte of every file belonged to a block that framed\n"
    "and decoded, 1 when there was damage, 2 for bad usage, a file that could not\n"
    "be read or output that could not be written.\n";

enum Status { kDecoded = 0, kDamaged = 1, kTrouble = 2 };

struct Options {
  bool help = false;
  std::vector<uint8_t> key;
  std::vector<std::string> files;
};

bool ParseKey(const std::string& hex, std::vector<uint8_t>* key) {
  return hex.size() == 64 && HexToBytes(hex, key) && !OpenSslPublicKey(*key).empty();
}

// False with what is wrong when the arguments do not follow the usage. No
// problem text holds a value given with an option: it may be a key.
bool ParseOptions(int argc, char** argv, Options* options, std::string* problem) {
  bool only_files = false;
  bool have_key = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string name = arg.substr(0, arg.find('='));
    if (only_files || arg == "-" || arg.empty() || arg[0] != '-') {
      options->files.push_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "--help") {
      options->help = true;
    } else if (name == "--key") {
      const bool inline_value = name.size() < arg.size();
      if (have_key || (!inline_value && i + 1 >= argc)) {
        *problem = have_key ? "--key given twice" : "--key needs a value";
        return false;
      }
      if (!ParseKey(inline_value ? arg.substr(name.size() + 1) : argv[++i], &options->key)) {
        *problem = "--key takes the server's secp256k1 private key as 64 hexadecimal digits";
        return false;
      }
      have_key = true;
    } else {
      *problem = "unknown option " + name;
      return false;
    }
  }
  if (options->files.empty() && !options->help) *problem = "no file given";
  return !options->files.empty() || options->help;
}

// Writes each block's text to standard output and each damaged range to
// standard error as the decoder decides them.
class OutputSink : public VexaSink {
 public:
  explicit OutputSink(const std::string& path) : path_(path) {}

  void Block(const VexaBlock&, const BlockText& text) override {
    text.ForEachPiece([](const char* data, size_t size) { fwrite(data, 1, size, stdout); });
  }
  void Damage(const VexaDamage& damage) override {
    damaged_ = true;
    fflush(stdout);  // So that where both streams meet, they follow the file's order.
    fprintf(stderr, "%s: %s\n", path_.c_str(), damage.Text().c_str());
  }
  bool damaged() const { return damaged_; }

 private:
  const std::string& path_;
  bool damaged_ = false;
};

Status DecodeOne(const VexaDecoder& decoder, const std::string& path, VexaKeyUse* key_use) {
  std::string bytes, error;
  if (!ReadFileBytes(path, &bytes, &error)) {
    fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return kTrouble;
  }
  OutputSink sink(path);
  const VexaKeyUse used = decoder.Decode(bytes.data(), bytes.size(), &sink);
  key_use->decrypted += used.decrypted;
  key_use->decoded += used.decoded;
  return sink.damaged() ? kDamaged : kDecoded;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string problem;
  if (!ParseOptions(argc, argv, &options, &problem)) {
    fprintf(stderr, "vexa_decode: %s\n%s", problem.c_str(), kUsage);
    return kTrouble;
  }
  if (options.help) {
    printf("%s%s", kUsage, kHelp);
    return fflush(stdout) == 0 && !ferror(stdout) ? kDecoded : kTrouble;
  }
  const VexaDecoder decoder(options.key);
  int status = kDecoded;
  VexaKeyUse key_use;
  for (const std::string& path : options.files) {
    status = std::max<int>(status, DecodeOne(decoder, path, &key_use));
  }
  if (key_use.KeyProbablyWrong()) {
    fflush(stdout);
    fprintf(stderr,
            "vexa_decode: none of the %zu encrypted blocks decoded with the server key given: "
            "it is probably not the key these files were written for\n",
            key_use.decrypted);
  }
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "vexa_decode: cannot write standard output: %s\n", strerror(errno));
    return kTrouble;
  }
  return status;
}
