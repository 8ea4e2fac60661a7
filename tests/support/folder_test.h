// A test fixture with a scratch folder of its own for each test, and the small file helpers
// that the tests of the binary and of capture share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/files.h"
#include "support/scratch_folder.h"

namespace testing_support {

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override { dir = make_scratch_folder("seisenda-test-"); }
    void TearDown() override { remove_scratch_folder(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    static std::string read(const std::string& p) { return read_file(p); }

    std::filesystem::path dir;
};

}  // namespace testing_support
