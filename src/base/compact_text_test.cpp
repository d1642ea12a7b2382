// The text holders: sharing, copies, moves and every size of message.
#include "base/compact_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

TEST(Message, MessagesOfEverySize) {
  // 47 is the longest text kept inline and 48 the shortest on the heap.
  for (size_t size : {0, 1, 46, 47, 48, 200}) {
    std::string text;
    for (size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
    // Two pieces take the initializer_list constructor; at size 1 the first is empty, at 47 they
    // hold 23 and 24 bytes.
    const Message built{std::string_view(text).substr(0, size / 2), std::string_view(text).substr(size / 2)};
    EXPECT_EQ(built, text) << size;
    Message copy = built;
    Message moved = std::move(copy);
    EXPECT_EQ(moved, text) << size;
    EXPECT_TRUE(copy.empty()) << size;  // NOLINT: a moved-from message is empty
    Message assigned("x");
    assigned = moved;
    EXPECT_EQ(assigned, text) << size;
    // Gives the target a heap text, which the move assignment must free before it takes over the
    // other's bytes.
    assigned = Message(std::string(300, 'z'));
    assigned = std::move(moved);
    EXPECT_EQ(assigned, text) << size;
    assigned = assigned;
    EXPECT_EQ(assigned.size(), size);
  }
}

TEST(SharedPath, CopiesMovesAndAssignments) {
  std::vector<SharedPath> holders;
  {
    SharedPath first("pkg/mod.py");
    for (int i = 0; i < 100; ++i) holders.push_back(first);
  }
  // Leaves holders[50] without a block, so its view is empty until the erase below drops it.
  SharedPath moved = std::move(holders[50]);
  holders[10] = holders[20];
  holders[30] = std::move(holders[40]);
  // Assignment takes its own copy first, so the count cannot reach zero on the way.
  holders[60] = holders[60];
  // Removes the emptied element with the first 70; the 30 left all still share the path.
  holders.erase(holders.begin(), holders.begin() + 70);
  EXPECT_EQ(moved, "pkg/mod.py");
  for (const auto& h : holders) EXPECT_EQ(h, "pkg/mod.py");
  // Now `moved` is the only holder, and assigning `other` to it below frees the first block.
  holders.clear();
  EXPECT_EQ(moved.view(), "pkg/mod.py");
  SharedPath other("other.py");
  moved = other;
  EXPECT_EQ(moved, "other.py");
  EXPECT_EQ(SharedPath().view(), "");
  EXPECT_EQ(SharedPath("").view(), "");
  // Paths are byte strings: any byte, including a zero, is kept.
  const std::string odd("a\0\xff.py", 6);
  // The length travels with the text, so the zero at index 1 does not end it.
  EXPECT_EQ(SharedPath(odd).view(), odd);
}

TEST(CodeText, KeepsAndComparesTheCode) {
  // Seven characters fill the whole capacity, with the length kept apart and no terminator.
  const CodeText a("TARN002"), b(std::string_view("TARN001"));
  EXPECT_EQ(a, "TARN002");
  EXPECT_TRUE(b < a);
  EXPECT_FALSE(a < a);
  EXPECT_EQ(a.size(), 7u);
  EXPECT_EQ(std::string(a), "TARN002");
  EXPECT_EQ(CodeText().view(), "");
}

}  // namespace
}  // namespace tarn
