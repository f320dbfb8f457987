#include "output/output_channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_system.hpp"

namespace figconv {
namespace {

using figtest::FakeSystem;
using figtest::Operation;

struct Channel {
  explicit Channel(bool characterDevice = false) {
    system.characterDevice = characterDevice;
    openOutput(channel, system, io);
  }
  // Writes the lines, each one value and followed by its check; false where
  // a check ended the run.
  bool lines(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
      StreamLine line;
      line.append(text);
      if (!writeLine(channel, line)) return false;
    }
    return true;
  }
  FakeSystem system;
  IoState io;
  OutputChannel channel;
};

std::string stream(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& text : texts) all += text + "\r\n";
  return all;
}

const std::vector<std::string> threeHundredBytes = {std::string(98, 'a'), std::string(98, 'b'),
                                                    std::string(98, 'c')};

TEST(OutputChannel, HandsAFileOver128BytesAtATime) {
  Channel c;
  ASSERT_TRUE(c.lines(threeHundredBytes));
  EXPECT_EQ(c.system.writeSizes, (std::vector<std::size_t>{128, 128}));
  closeOutput(c.channel);
  EXPECT_EQ(c.system.writeSizes, (std::vector<std::size_t>{128, 128, 44}));
  EXPECT_EQ(c.system.output(), stream(threeHundredBytes));
}

TEST(OutputChannel, HandsACharacterDeviceEveryLineAtItsEnd) {
  Channel c(true);
  ASSERT_TRUE(c.lines({"ly0", "z2", std::string(130, 'x')}));
  // The long line fills the buffer once on its way.
  EXPECT_EQ(c.system.writeSizes, (std::vector<std::size_t>{5, 4, 128, 4}));
  closeOutput(c.channel);
  EXPECT_EQ(c.system.writeSizes.size(), 4u);
  EXPECT_EQ(c.system.output(), stream({"ly0", "z2", std::string(130, 'x')}));
}

TEST(OutputChannel, APendingErrorSuppressesEverythingUntilTheCheck) {
  Channel c;
  c.io.pendingIoError = ShortReadError;
  EXPECT_FALSE(c.lines({"#plan.fgz"}));
  EXPECT_EQ(c.channel.endError, ShortReadError);
  closeOutput(c.channel);
  EXPECT_TRUE(c.system.writeSizes.empty());
  EXPECT_EQ(c.system.output(), "");
}

TEST(OutputChannel, ARefusedWriteLosesItsPieceAndEndsAtTheLinesCheck) {
  Channel c;
  c.system.failAt(Operation::write, 2, 5);
  // Line 2 fills the first piece, line 3 the second (refused) in its middle.
  EXPECT_TRUE(c.lines({std::string(60, 'a'), std::string(60, 'b')}));
  EXPECT_FALSE(c.lines({std::string(140, 'c'), "never"}));
  EXPECT_EQ(c.channel.endError, 5);
  closeOutput(c.channel);
  // The first piece arrived; the second was lost; the rest of the value whose
  // byte filled the buffer went into the emptied buffer and out at the end.
  const std::string all =
      stream({std::string(60, 'a'), std::string(60, 'b'), std::string(140, 'c')});
  // Bytes 256 to 263 are the last eight "c"s; the line end after them was
  // never written, since the pending error suppressed it.
  EXPECT_EQ(c.system.output(), all.substr(0, 128) + std::string(8, 'c'));
}

TEST(OutputChannel, AShortWriteToAFileIs101) {
  Channel c;
  c.system.shortenAt(Operation::write, 1, 100);
  EXPECT_FALSE(c.lines({std::string(200, 'a')}));
  EXPECT_EQ(c.channel.endError, ShortWriteError);
}

TEST(OutputChannel, AFullDestinationIs101AndKeepsWhatFitted) {
  Channel c;
  c.system.outputCapacity = 200;
  EXPECT_FALSE(c.lines(threeHundredBytes));
  EXPECT_EQ(c.channel.endError, ShortWriteError);
  closeOutput(c.channel);
  EXPECT_EQ(c.system.output(), stream(threeHundredBytes).substr(0, 200));
}

TEST(OutputChannel, ACharacterDeviceIgnoresShortWrites) {
  Channel c(true);
  c.system.shortenAt(Operation::write, 1, 1);
  EXPECT_TRUE(c.lines({"ly0", "z2"}));
  closeOutput(c.channel);
  EXPECT_EQ(c.system.output(), "lz2\r\n");
}

TEST(OutputChannel, ACharacterDeviceWithoutRoomIs101) {
  Channel c(true);
  c.system.outputCapacity = 3;
  EXPECT_FALSE(c.lines({"ly0", "z2"}));
  EXPECT_EQ(c.channel.endError, ShortWriteError);
  EXPECT_EQ(c.system.output(), "ly0");
}

// Only the rest of the value whose byte filled the buffer follows a refused
// hand-over, not the rest of its line.
TEST(OutputChannel, ARefusedWriteInTheMiddleOfALineKeepsOnlyTheRestOfItsValue) {
  Channel c;
  c.system.failAt(Operation::write, 1, 5);
  StreamLine line;
  line.append(std::string(120, 'a'));
  line.append(std::string(20, 'b'));  // its byte 8 fills the buffer
  line.append(std::string(30, 'c'));
  EXPECT_FALSE(writeLine(c.channel, line));
  EXPECT_EQ(c.channel.endError, 5);
  closeOutput(c.channel);
  EXPECT_EQ(c.system.output(), std::string(12, 'b'));
}

TEST(OutputChannel, AnInterruptedHandOverIsFinishedAtTheEnd) {
  Channel c;
  c.system.interruptAt(Operation::write, 2, 50);
  EXPECT_FALSE(c.lines({std::string(126, 'a'), std::string(126, 'b'), std::string(126, 'c')}));
  EXPECT_TRUE(c.io.interrupted);
  EXPECT_EQ(c.channel.endError, 0);
  closeOutput(c.channel);
  // Everything buffered when the interrupt came arrives; nothing after it.
  const std::string all = stream({std::string(126, 'a'), std::string(126, 'b')});
  EXPECT_EQ(c.system.output(), all.substr(0, 256));
}

TEST(OutputChannel, ASecondInterruptAbandonsTheLastHandOver) {
  Channel c;
  c.system.interruptAt(Operation::write, 2, 50);
  c.system.interruptAt(Operation::write, 3, 10);
  EXPECT_FALSE(c.lines({std::string(126, 'a'), std::string(126, 'b'), std::string(126, 'c')}));
  closeOutput(c.channel);
  const std::string all = stream({std::string(126, 'a'), std::string(126, 'b')});
  EXPECT_EQ(c.system.output(), all.substr(0, 128 + 50 + 10));
  EXPECT_EQ(c.system.writeSizes.size(), 3u);
}

}  // namespace
}  // namespace figconv
