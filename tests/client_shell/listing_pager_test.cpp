// Paging a listing: which pager, when the screen is full, and what a pager
// that ends early or cannot run does to the output. Pagers here are real
// processes that write what they are given into a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "client_shell/listing_pager.h"

namespace {

struct ChoiceCase {
  const char* variable;  // null: PAGER unset
  bool lessInstalled;
  PagerCommand expected;
};

TEST(ChoosePager, FollowsPagerAndFallsBackToLessWhenInstalled) {
  const PagerCommand less{"less", "-F", "-X", "-K"};
  for (const ChoiceCase& c : {
           ChoiceCase{nullptr, true, less},
           ChoiceCase{nullptr, false, {}},
           ChoiceCase{"", true, {}},
           ChoiceCase{"  \t", true, {}},
           ChoiceCase{"more -d", true, {"/bin/sh", "-c", "more -d"}},
           ChoiceCase{"less", false, {"/bin/sh", "-c", "less"}},
       }) {
    const auto installed = [&](const std::string& name) { return name == "less" && c.lessInstalled; };
    EXPECT_EQ(ChoosePager(c.variable, installed), c.expected) << (c.variable ? c.variable : "(unset)");
  }
}

class PagedOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/pager_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    paged_ = dir_ + "/paged.txt";
  }
  void TearDown() override {
    std::remove(paged_.c_str());
    rmdir(dir_.c_str());
  }

  PagerCommand CopyingPager() const { return {"/bin/sh", "-c", "cat > '" + paged_ + "'"}; }

  // Writes `text` in pieces of `piece` bytes, as a listing hands it on.
  bool Write(const std::string& text, ScreenSize screen, PagerCommand pager, std::size_t piece = 7) {
    PagedOutput output(direct_, screen, std::move(pager));
    std::ostream out(&output);
    for (std::size_t at = 0; at < text.size(); at += piece) out << text.substr(at, piece);
    out.flush();
    output.Finish();
    return output.Paged();
  }

  std::string PagedText() const {
    std::ifstream in(paged_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir_;
  std::string paged_;
  std::ostringstream direct_;
};

struct HeightCase {
  const char* what;
  std::string text;
  bool paged;
};

// A screen of 6 rows and 10 columns leaves 4 rows for the listing.
TEST_F(PagedOutputTest, PagesOnlyWhatIsTallerThanTheScreen) {
  const std::string row = "0123456789\n";  // exactly as wide as the screen
  for (const HeightCase& c : {
           HeightCase{"four rows", row + row + row + row, false},
           HeightCase{"five rows", row + row + row + row + "x\n", true},
           HeightCase{"two lines wrapping into six rows", std::string(25, 'a') + "\n" + std::string(25, 'b') + "\n",
                      true},
           HeightCase{"tabs stopping at the right edge", "\t\t\t\tx\n\t\n\t\n\t\n", true},
           HeightCase{"nothing", "", false},
       }) {
    direct_.str("");
    std::remove(paged_.c_str());
    EXPECT_EQ(Write(c.text, ScreenSize{6, 10}, CopyingPager()), c.paged) << c.what;
    EXPECT_EQ(c.paged ? PagedText() : direct_.str(), c.text) << c.what;
    EXPECT_EQ(c.paged ? direct_.str() : PagedText(), "") << c.what;
  }
}

TEST_F(PagedOutputTest, WithoutAPagerOrAScreenSizeEverythingGoesDirectly) {
  const std::string tall(100, '\n');
  EXPECT_FALSE(Write(tall, ScreenSize{6, 10}, PagerCommand()));
  EXPECT_FALSE(Write(tall, ScreenSize{0, 0}, CopyingPager()));
  EXPECT_EQ(direct_.str(), tall + tall);
  EXPECT_EQ(PagedText(), "");
}

TEST_F(PagedOutputTest, APagerThatCannotRunLeavesTheListingToGoOutDirectly) {
  const std::string tall = "first\n" + std::string(50, '\n') + "last\n";
  EXPECT_FALSE(Write(tall, ScreenSize{6, 10}, PagerCommand{dir_ + "/no-such-pager"}));
  EXPECT_EQ(direct_.str(), tall);
}

// The user leaves the pager long before a large listing is through: the
// client neither dies of the closed pipe nor waits, and afterwards a closed
// pipe is again what it was before.
TEST_F(PagedOutputTest, APagerLeftEarlyDropsTheRestAndKeepsTheClient) {
  struct sigaction before;
  sigaction(SIGPIPE, nullptr, &before);
  const std::string large(4 << 20, '\n');
  EXPECT_TRUE(Write(large, ScreenSize{6, 10}, PagerCommand{"/bin/sh", "-c", "head -c 10 >/dev/null"}, 1 << 16));
  EXPECT_EQ(direct_.str(), "");
  struct sigaction after;
  sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
