// The picture ring of the big banner.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "launcher/banners/Graphics.ImageSlideQueue.h"

namespace lumo {
namespace {

// A 1 x 1 picture whose colour is its number.
gfx::Bitmap Picture(uint32_t number) { return gfx::Bitmap(1, 1, number); }

// 999 stands for a null picture. It cannot be mistaken for a real one, as the pictures here are
// numbered below 100.
uint32_t NumberOf(const gfx::Bitmap* picture) { return picture ? picture->At(0, 0) : 999; }

TImageSlideQueue Filled(int n) {
  TImageSlideQueue q;
  for (int i = 0; i < n; ++i) q.Add(Picture(uint32_t(i)), "http://x/" + std::to_string(i));
  return q;
}

// Checks the type and the exact text, including the offending index. An exception of another type
// is not caught here and fails the test through GoogleTest.
void ExpectIndexError(const std::function<void()>& call, int index) {
  try {
    call();
    ADD_FAILURE() << "no index error";
  } catch (const std::out_of_range& e) {
    EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
  }
}

TEST(ImageSlideQueueTest, EmptyQueueGivesNothing) {
  TImageSlideQueue q;
  EXPECT_EQ(q.Count(), 0);
  EXPECT_EQ(q.GetCurrent(), nullptr);
  EXPECT_EQ(q.GetNext(), nullptr);
  EXPECT_EQ(q.GetPrevious(), nullptr);
  EXPECT_EQ(q.GetCurrentURL(), "");
  // With no pictures even index 0 is out of range, whereas the getters above answer with null or
  // an empty string.
  ExpectIndexError([&] { q.GetImages(0); }, 0);
}

TEST(ImageSlideQueueTest, NeighboursAndMovesWrapAroundTheEnds) {
  struct Step {
    int count, start;
    uint32_t next, previous;
    // Both positions are counted from start, not from each other. For count 3 and start 2, next
    // gives 0 and previous gives 1.
    int afterNext, afterPrevious;
  };
  const Step steps[] = {
      {3, 2, 0, 1, 0, 1},  // the last wraps forward to the first
      {3, 0, 1, 2, 1, 2},  // the first wraps back to the last
      {5, 4, 0, 3, 0, 3},
      {1, 0, 0, 0, 0, 0},  // one picture is its own neighbour
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.count) + " at " + std::to_string(s.start));
    TImageSlideQueue q = Filled(s.count);
    // Adding leaves the position at 0, so start moves are enough to reach it.
    for (int i = 0; i < s.start; ++i) q.MoveNext();
    EXPECT_EQ(NumberOf(q.GetNext()), s.next);
    EXPECT_EQ(NumberOf(q.GetPrevious()), s.previous);
    EXPECT_EQ(q.Position(), s.start);  // looking does not move
    EXPECT_EQ(NumberOf(q.GetCurrent()), uint32_t(s.start));
    EXPECT_EQ(q.GetCurrentURL(), "http://x/" + std::to_string(s.start));
    q.MoveNext();
    EXPECT_EQ(q.Position(), s.afterNext);
    // The first move back undoes MoveNext and the second goes one before start: from 2 of 3 the
    // path is 2, 0, 2, 1.
    q.MovePrevious();
    q.MovePrevious();
    EXPECT_EQ(q.Position(), s.afterPrevious);
  }
}

TEST(ImageSlideQueueTest, UpdateImageTakesACopyAndChecksTheIndex) {
  TImageSlideQueue q = Filled(2);
  gfx::Bitmap mine(2, 2, 0xFF112233);
  q.UpdateImage(1, mine);
  // Changes the caller's bitmap after the update. If the queue shared its pixels, the comparison
  // below would see 0 in the corner.
  mine.At(0, 0) = 0;
  EXPECT_EQ(q.GetImages(1), gfx::Bitmap(2, 2, 0xFF112233));
  // Index 2 equals the count, the first invalid one: an update replaces a picture and does not
  // append.
  ExpectIndexError([&] { q.UpdateImage(2, mine); }, 2);
  ExpectIndexError([&] { q.GetImages(-1); }, -1);
}

TEST(ImageSlideQueueTest, PicturesHandedOutStayInPlaceWhileTheQueueGrows) {
  // The transition engine borrows pictures while later feeds add more.
  TImageSlideQueue q = Filled(1);
  // Kept across 99 additions. A container that moved its elements while growing would leave this
  // pointer dangling.
  gfx::Bitmap* first = q.GetCurrent();
  for (int i = 1; i < 100; ++i) q.Add(Picture(uint32_t(i)), "");
  EXPECT_EQ(first, q.GetCurrent());
  EXPECT_EQ(first->At(0, 0), 0u);
}

TEST(ImageSlideQueueTest, ClearEmptiesBothListsAndResetsThePosition) {
  TImageSlideQueue q = Filled(3);
  // Leaves position 0 first, so that the reset by Clear can be seen.
  q.MoveNext();
  q.Clear();
  EXPECT_EQ(q.Count(), 0);
  EXPECT_EQ(q.Position(), 0);
  EXPECT_EQ(q.GetCurrentURL(), "");
  q.Add(Picture(7), "http://x/7");
  EXPECT_EQ(NumberOf(q.GetCurrent()), 7u);
  EXPECT_EQ(q.GetCurrentURL(), "http://x/7");
}

}  // namespace
}  // namespace lumo
