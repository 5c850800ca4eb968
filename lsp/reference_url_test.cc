#include "lsp/reference_url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "platform/platform.h"
#include "test_util.h"

namespace nibl::lsp {
namespace {

using test::PathOf;
using test::TempDir;

// The path a file:// URL names, as a browser reads it back.
std::string PathOfUrl(const std::string& url) {
  EXPECT_EQ(url.rfind("file:///", 0), 0u) << url;
  std::string path;
  for (size_t i = 7; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += url[i];
    }
  }
  // A drive stands after the third slash: /C:/...
  if (path.size() > 2 && path[2] == ':') path.erase(0, 1);
  return path;
}

class ReferenceUrlTest : public ::testing::Test {
 protected:
  // A folder of its own inside the temporary one, whose name holds what a
  // URL must encode.
  std::string Folder(const std::string& name) {
    std::string folder = dir_.File(name);
    std::filesystem::create_directories(PathOf(folder));
    return folder;
  }
  void Page(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(PathOf(path).parent_path());
    test::WriteFile(path, text);
  }

  TempDir dir_;
};

// The Debian package and `cmake --install`: bin/nibl-lsp, with the page in
// share/doc/nibl.
TEST_F(ReferenceUrlTest, InstalledLayout) {
  // No '?', which a Windows name may not hold.
  std::string prefix = Folder("a b%#\xC3\xA9");
  Page(prefix + "/share/doc/nibl/errors.html", "installed");
  Page(prefix + "/bin/nibl-lsp", "");
  std::string url = ReferenceUrl(prefix + "/bin/nibl-lsp");
  EXPECT_EQ(url.find('\\'), std::string::npos) << url;
  EXPECT_NE(url.find("/a%20b%25%23%C3%A9/share/doc/nibl/errors.html"), std::string::npos)
      << url;
  EXPECT_EQ(test::ReadFile(PathOfUrl(url)), "installed") << url;
}

// The zip and the build tree: the page beside the program, which wins
// over an installed one.
TEST_F(ReferenceUrlTest, PageBesideTheProgram) {
  std::string prefix = Folder("zip");
  Page(prefix + "/bin/errors.html", "beside");
  Page(prefix + "/share/doc/nibl/errors.html", "installed");
  std::string url = ReferenceUrl(prefix + "/bin/nibl-lsp.exe");
  EXPECT_NE(url.find("/zip/bin/errors.html"), std::string::npos) << url;
  EXPECT_EQ(test::ReadFile(PathOfUrl(url)), "beside") << url;
}

TEST_F(ReferenceUrlTest, NoPageNoUrl) {
  std::string prefix = Folder("none");
  EXPECT_EQ(ReferenceUrl(prefix + "/bin/nibl-lsp"), "");
  // A folder of that name is no page.
  std::filesystem::create_directories(PathOf(prefix + "/bin/errors.html"));
  EXPECT_EQ(ReferenceUrl(prefix + "/bin/nibl-lsp"), "");
  EXPECT_EQ(ReferenceUrl(""), "");
}

// The program's own path, which the page is looked for from: this test's.
TEST(ProgramPath, NamesTheRunningProgram) {
  std::filesystem::path self = PathOf(ProgramPath());
  EXPECT_TRUE(self.is_absolute()) << test::NameOf(self);
  EXPECT_EQ(self.stem(), "nibl_lsp_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(self)) << test::NameOf(self);
}

// The forms of a full path on each system.
TEST(FileUrl, PathsOfTheSystem) {
  struct Case {
    const char* path;
    const char* url;
  };
  const Case posix[] = {
      {"/usr/share/doc/nibl/errors.html", "file:///usr/share/doc/nibl/errors.html"},
      {"/home/ann/my files/100%/a#b?c/errors.html",
       "file:///home/ann/my%20files/100%25/a%23b%3Fc/errors.html"},
      {"/opt/n\xC3\xAF" "bl/errors.html", "file:///opt/n%C3%AFbl/errors.html"},
      {"/o/a\\b\"<>^`{|}[]/x", "file:///o/a%5Cb%22%3C%3E%5E%60%7B%7C%7D%5B%5D/x"},
      {"/o/keep-._~!$&'()*+,;=:@", "file:///o/keep-._~!$&'()*+,;=:@"},
  };
  const Case windows[] = {
      {"C:\\Tools\\nibl\\errors.html", "file:///C:/Tools/nibl/errors.html"},
      {"C:\\Program Files\\nibl\\errors.html",
       "file:///C:/Program%20Files/nibl/errors.html"},
      {"D:/mixed\\slashes/errors.html", "file:///D:/mixed/slashes/errors.html"},
      {"C:\\Users\\\xC3\x89lise\\nibl\\errors.html",
       "file:///C:/Users/%C3%89lise/nibl/errors.html"},
      {"\\\\server\\share\\nibl\\errors.html", "file://server/share/nibl/errors.html"},
      {"\\\\?\\C:\\Tools\\nibl\\errors.html", "file:///C:/Tools/nibl/errors.html"},
      {"\\\\?\\UNC\\server\\share\\errors.html", "file://server/share/errors.html"},
  };
  for (const Case& c : test::OnWindows() ? std::span<const Case>(windows)
                                         : std::span<const Case>(posix)) {
    EXPECT_EQ(FileUrl(c.path), c.url) << c.path;
  }
}

}  // namespace
}  // namespace nibl::lsp
