// Most of this program's tests start the real program, a heavy process under the sanitizers,
// and wait for its windows with deadlines. GUI tests run side by side on displays of their own,
// but two of these at once on a small machine would starve each other past those deadlines, so
// the programs of this folder take turns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace one_at_a_time {

class TakeTurns : public ::testing::Environment {
  public:
    void SetUp() override {
        fd_ = open("/tmp/tarvo-app-gui-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    void TearDown() override {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

const ::testing::Environment* const kTurns = ::testing::AddGlobalTestEnvironment(new TakeTurns);

}  // namespace one_at_a_time
