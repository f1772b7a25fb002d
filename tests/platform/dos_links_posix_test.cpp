// Symbolic links met by opens and saves: followed only where the kernel lets an open follow one,
// so a link another user planted in a sticky directory that everyone may write to leads neither a
// save nor a load to a file of that user's choosing.  The saves run as a user of their own (a
// forked child that drops root), the links belong to the users each case names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_directory.h"

namespace kvr7 {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kVictim = 65533;    // the user who saves
constexpr uid_t kAttacker = 65534;  // another user, who plants links

using support::readFile;

// Runs what as uid (and gid) in a child process; its text comes back.
std::string runAs(uid_t uid, const std::function<std::string()>& what) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string text = "could not become the user";
    if (::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0) text = what();
    (void)!::write(pipeFds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

class DosLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
    scratch_.emplace("kvr7_links");
    root_ = scratch_->path.string();
    ASSERT_FALSE(root_.empty());
    ::chmod(root_.c_str(), 0755);
    // /tmp as it is: sticky, everyone may write; the victim's home with a file worth keeping.
    fs::create_directory(root_ + "/TMP");
    ::chmod((root_ + "/TMP").c_str(), 01777);
    fs::create_directory(root_ + "/HOME");
    ::chown((root_ + "/HOME").c_str(), kVictim, kVictim);
    std::ofstream(root_ + "/HOME/PROFILE") << "keep";
    ::chown((root_ + "/HOME/PROFILE").c_str(), kVictim, kVictim);
    env_.set("KVR7_DRIVES", "D=" + root_);
  }

  // A link at relative (under the drive) to target, owned by owner.
  void plant(const std::string& relative, const std::string& target, uid_t owner) {
    const std::string link = root_ + "/" + relative;
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
  }

  // Saves "new" to dosPath as the victim: "saved", or "error N" and the refusals named.
  std::string saveAsVictim(const std::string& dosPath) {
    return runAs(kVictim, [&] {
      Dos dos(env_, root_);
      int error = 0;
      std::string said;
      if (auto out = dos.open(dosPath, FileMode::WriteBinary, &error)) {
        said = out->write("new", 3) == 3 && out->close() ? "saved" : "not written";
      } else {
        said = "error " + std::to_string(error);
      }
      for (const std::string& refusal : dos.takeLinkRefusals()) said += "\n" + refusal;
      return said;
    });
  }

  std::optional<support::TempDirectory> scratch_;  // made once the test is known to run
  std::string root_;
  FakeEnvironment env_;
};

// Another user's link to the victim's file, in the sticky directory: the save is refused with
// the file error and a line naming the link, the file it pointed at is untouched, and a load and
// the test for the file do not go through the link either.
TEST_F(DosLinksTest, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
  plant("TMP/IMG.HEX", root_ + "/HOME/PROFILE", kAttacker);
  const std::string said = saveAsVictim("D:\\TMP\\IMG.HEX");
  EXPECT_EQ(said.substr(0, said.find('\n')), "error " + std::to_string(doserr::kAccessDenied));
  EXPECT_NE(said.find(root_ + "/TMP/IMG.HEX: not followed: a symbolic link of another user (uid " +
                      std::to_string(kAttacker) + ") in the sticky directory " + root_ + "/TMP"),
            std::string::npos)
      << said;
  EXPECT_EQ(readFile(root_ + "/HOME/PROFILE"), "keep");
  EXPECT_TRUE(fs::is_symlink(root_ + "/TMP/IMG.HEX"));
  // Nothing was left beside the file either.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/HOME"), fs::directory_iterator()), 1);

  const std::string loaded = runAs(kVictim, [&] {
    Dos dos(env_, root_);
    int error = 0;
    const bool opened = dos.open("D:\\TMP\\IMG.HEX", FileMode::ReadBinary, &error) != nullptr;
    const bool exists = dos.fileExists("D:\\TMP\\IMG.HEX");
    return std::to_string(opened) + std::to_string(exists) + " " + std::to_string(error) + " " +
           std::to_string(dos.takeLinkRefusals().size());
  });
  EXPECT_EQ(loaded, "00 " + std::to_string(doserr::kAccessDenied) + " 1");
}

// The links the rule lets through: the user's own and the directory owner's in the sticky
// directory, anyone's in a directory that is not sticky.  A link that leads nowhere makes the
// file it names (the link stays a link) when it may be followed, and nothing when not.
TEST_F(DosLinksTest, LinksTheKernelWouldFollowAreFollowed) {
  struct Case {
    const char* name;
    const char* link;  // under the drive
    uid_t owner;
    bool dangling;
    bool followed;
  };
  const Case cases[] = {
      {"the user's own link", "TMP/OWN.HEX", kVictim, false, true},
      {"the directory owner's link", "TMP/ROOT.HEX", 0, false, true},
      {"a link in a directory that is not sticky", "OPEN.HEX", kAttacker, false, true},
      {"the user's own link to nothing", "TMP/NEW.HEX", kVictim, true, true},
      {"another user's link to nothing", "TMP/TRAP.HEX", kAttacker, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = root_ + "/HOME/" + (c.dangling ? std::string(c.name) : "PROFILE");
    std::ofstream(root_ + "/HOME/PROFILE") << "keep";
    plant(c.link, target, c.owner);
    std::string dosPath = std::string("D:\\") + c.link;
    for (char& ch : dosPath) ch = ch == '/' ? '\\' : ch;
    const std::string said = saveAsVictim(dosPath);
    if (c.followed) {
      EXPECT_EQ(said, "saved");
    } else {
      EXPECT_EQ(said.rfind("error " + std::to_string(doserr::kAccessDenied) + "\n", 0), 0u) << said;
    }
    EXPECT_TRUE(fs::is_symlink(root_ + "/" + c.link));
    if (c.dangling) {
      EXPECT_EQ(fs::exists(target), c.followed);
      if (c.followed) {
        EXPECT_EQ(readFile(target), "new");
      }
    } else {
      EXPECT_EQ(readFile(target), c.followed ? "new" : "keep");
    }
  }
}

// A descriptor's link in /proc (where /dev/stdin leads) is the kernel's to follow: a pipe handed
// over as a response file is read through it.
TEST(DosLinks, ADescriptorsLinkIsFollowedByTheKernel) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "V\n", 2), 2);
  ::close(fds[1]);
  FakeEnvironment env;
  env.set("KVR7_DRIVES", "P=/proc/self/fd");
  Dos dos(env, "");
  int error = 0;
  auto in = dos.open("P:\\" + std::to_string(fds[0]), FileMode::ReadText, &error, Accept::Streams);
  ASSERT_NE(in, nullptr) << error;
  char line[8];
  ASSERT_TRUE(in->getLine(line, sizeof line));
  EXPECT_STREQ(line, "V\n");
  ::close(fds[0]);
}

}  // namespace
}  // namespace kvr7
