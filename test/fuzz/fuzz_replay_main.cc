// Replays stored inputs of one fuzz target through its entry function: one
// test per file of the directories in VANTREL_FUZZ_INPUT_DIRS (seeds, then
// crashes found earlier). A fault shows as a failed check or a crash of the
// test, under the sanitizer build as a sanitizer report.
#include <ctype.h>
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

struct StoredInput {
  std::string path;
  std::string name;  // test name: directory kind and file name, alphanumeric
};

void PrintTo(const StoredInput& input, std::ostream* os) { *os << input.path; }

std::string TestName(const std::string& dir, const std::string& file) {
  std::string kind = dir.substr(0, dir.find_last_of('/'));
  kind = kind.substr(kind.find_last_of('/') + 1);
  std::string name = kind + "_" + file;
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

std::vector<StoredInput> ListInputs() {
  std::vector<StoredInput> inputs;
  std::stringstream dirs(VANTREL_FUZZ_INPUT_DIRS);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    std::vector<std::string> files;
    while (dirent* e = readdir(d)) {
      std::string file = e->d_name;
      if (file[0] != '.') files.push_back(file);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) inputs.push_back({dir + "/" + file, TestName(dir, file)});
  }
  return inputs;
}

class StoredInputTest : public testing::TestWithParam<StoredInput> {};

TEST_P(StoredInputTest, RunsCleanly) {
  std::ifstream in(GetParam().path, std::ios::binary);
  ASSERT_TRUE(in.good()) << GetParam().path;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(0, LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(Stored, StoredInputTest, testing::ValuesIn(ListInputs()),
                         [](const testing::TestParamInfo<StoredInput>& info) {
                           return info.param.name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StoredInputTest);

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
