// The data directory's lock and the decision of a start: the first claim holds the lock, a later
// one (another open of the file, as another process makes) finds it held and hands over, and
// every start on one directory names the same bus id.
#include "lib/single_instance.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmora-instance-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(SingleInstanceTest, FirstClaimHoldsTheLockAndLaterOnesFindItHeld) {
    std::filesystem::create_directory(dir_ / "other");
    auto first = claim_instance(dir_);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->first);
    EXPECT_TRUE(std::regex_match(first->bus_id,
                                 std::regex(R"(app\.velmora\.Velmora\.d[0-9a-f]+_i[0-9a-f]+)")))
        << first->bus_id;
    struct stat info {};
    ASSERT_EQ(::stat((dir_ / instance_lock_file_name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto second = claim_instance(dir_);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->first);
    EXPECT_EQ(second->bus_id, first->bus_id);

    // The same directory by another name is the same application; another directory is not.
    std::filesystem::create_directory_symlink(dir_, dir_ / "other" / "alias");
    auto aliased = claim_instance(dir_ / "other" / "alias");
    ASSERT_TRUE(aliased);
    EXPECT_FALSE(aliased->first);
    auto other = claim_instance(dir_ / "other");
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->first);
    EXPECT_NE(other->bus_id, first->bus_id);
}

TEST_F(SingleInstanceTest, AChildProcessDoesNotInheritTheLock) {
    ASSERT_TRUE(claim_instance(dir_).value().first);
    // A program started by the application (exec'd) holds no descriptor of the lock file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c",
                "ls -l /proc/self/fd | grep -q velmora.lock && exit 1; exit 0",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SingleInstanceTest, MissingDirectoryIsAnErrorAndLeavesTheStartToGoOn) {
    auto claim = claim_instance(dir_ / "missing");
    ASSERT_FALSE(claim);
    EXPECT_EQ(claim.error(),
              "Failed to look at " + (dir_ / "missing").string() + ": No such file or directory");
    std::ostringstream errors;
    auto decision = decide_start(
        dir_ / "missing", [](const std::string&) { return HandOverOutcome::handed_over; }, errors);
    EXPECT_TRUE(decision.runs);
    EXPECT_EQ(errors.str(), "");
}

TEST_F(SingleInstanceTest, ALaterStartHandsOverOrSaysWhyItEnds) {
    const std::string message = std::string(already_running_message) + "\n";
    struct Case {
        const char* what;
        std::vector<HandOverOutcome> answers;  // the last one repeats
        std::string errors;
        std::size_t asked_at_least;
    };
    const std::vector<Case> cases = {
        {"handed over", {HandOverOutcome::handed_over}, "", 1},
        {"no session bus", {HandOverOutcome::no_session_bus}, message, 1},
        {"still starting, then listening",
         {HandOverOutcome::not_listening, HandOverOutcome::not_listening,
          HandOverOutcome::handed_over},
         "",
         3},
        {"never listening", {HandOverOutcome::not_listening}, message, 2},
    };
    auto running = claim_instance(dir_);
    ASSERT_TRUE(running && running->first);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t asked = 0;
        std::ostringstream errors;
        auto decision = decide_start(
            dir_,
            [&](const std::string& bus_id) {
                EXPECT_EQ(bus_id, running->bus_id);
                return c.answers[std::min(asked++, c.answers.size() - 1)];
            },
            errors, LockFile::make_when_missing, 300ms);
        EXPECT_FALSE(decision.runs);
        EXPECT_EQ(errors.str(), c.errors);
        EXPECT_GE(asked, c.asked_at_least);
    }
}

// Before the start knows it can run it makes no lock file: without one nobody runs here yet, and
// the start goes on unclaimed; with one (an earlier start made it) a running start is found.
TEST_F(SingleInstanceTest, AStartThatMayMakeNothingClaimsOnlyAnExistingLockFile) {
    std::ostringstream errors;
    int asked = 0;
    const auto hand_over = [&](const std::string&) {
        ++asked;
        return HandOverOutcome::handed_over;
    };
    auto unclaimed = decide_start(dir_, hand_over, errors, LockFile::existing_only);
    EXPECT_TRUE(unclaimed.runs);
    EXPECT_EQ(unclaimed.bus_id, "");
    EXPECT_FALSE(std::filesystem::exists(dir_ / instance_lock_file_name));
    auto missing_dir = decide_start(dir_ / "missing", hand_over, errors, LockFile::existing_only);
    EXPECT_TRUE(missing_dir.runs);
    EXPECT_EQ(asked, 0);

    auto running = claim_instance(dir_);
    ASSERT_TRUE(running && running->first);
    auto later = decide_start(dir_, hand_over, errors, LockFile::existing_only);
    EXPECT_FALSE(later.runs);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(errors.str(), "");
}

// Another process holds the lock until the test lets it end.
class LockHolder {
  public:
    explicit LockHolder(const std::filesystem::path& dir) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release_), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);  // else the read below never sees the end
            const char held = claim_instance(dir).value_or(InstanceClaim{}).first ? '1' : '0';
            // A failed write reaches the parent as the end of the pipe: nothing held.
            if (::write(ready[1], &held, 1) != 1) ::_exit(1);
            char ignored;
            // Returns at the release: a byte, or the end of the pipe when the test ends.
            if (::read(release_[0], &ignored, 1) < 0) ::_exit(1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char held = '0';
        EXPECT_EQ(::read(ready[0], &held, 1), 1);
        EXPECT_EQ(held, '1');
        ::close(ready[0]);
    }
    ~LockHolder() { end(); }
    void end() {
        if (pid_ <= 0) return;
        ::close(release_[1]);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

  private:
    pid_t pid_ = 0;
    int release_[2] = {-1, -1};
};

TEST_F(SingleInstanceTest, AStartRunsWhenTheLockIsFreeOrFreedWhileItWaits) {
    std::ostringstream errors;
    int asked = 0;
    // Nobody holds it: no hand-over is tried.
    auto free = decide_start(
        dir_,
        [&](const std::string&) {
            ++asked;
            return HandOverOutcome::handed_over;
        },
        errors);
    EXPECT_TRUE(free.runs);
    EXPECT_FALSE(free.bus_id.empty());
    EXPECT_EQ(asked, 0);

    // The holder ends while the start waits for it to listen: the start takes over.
    std::filesystem::create_directory(dir_ / "next");
    LockHolder holder(dir_ / "next");
    const std::string bus_id = claim_instance(dir_ / "next").value().bus_id;
    auto freed = decide_start(
        dir_ / "next",
        [&](const std::string&) {
            if (++asked == 2) holder.end();
            return HandOverOutcome::not_listening;
        },
        errors, LockFile::make_when_missing, 10s);
    EXPECT_TRUE(freed.runs);
    EXPECT_EQ(freed.bus_id, bus_id);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace velmora
