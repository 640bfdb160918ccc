// The chain of files that include statements open: what may be opened, the
// nesting limit, circular includes however spelt, and paths too long for
// the location buffer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "format_fixture.h"
#include "userformat/diagnostics.h"
#include "userformat/tokenizer.h"

namespace {

using uftest::FormatTest;

class IncludeChain : public FormatTest {};

TEST_F(IncludeChain, OnlyRegularFilesAreOpened) {
  FormatSource source;
  EXPECT_EQ(OpenFormatSource(source, Dir_.Path(), nullptr, LineBuffer_), FormatOpen::CannotOpen);
  // /dev/zero can be opened and read without end, so a successful open alone is not enough to
  // accept a path.
  EXPECT_EQ(OpenFormatSource(source, "/dev/zero", nullptr, LineBuffer_), FormatOpen::CannotOpen);
  EXPECT_EQ(OpenFormatSource(source, Dir_.File("none.fmt"), nullptr, LineBuffer_), FormatOpen::CannotOpen);
  EXPECT_EQ(OpenFormatSource(source, "", nullptr, LineBuffer_), FormatOpen::CannotOpen);
  EXPECT_EQ(source.File, nullptr);
  EXPECT_EQ(Errors(), "");  // whether a missing file is reported is the caller's choice
  std::string link = Dir_.File("link.fmt");
  // A symbolic link is accepted when its target is a regular file.
  ASSERT_EQ(symlink(Write("real.fmt", "x\n").c_str(), link.c_str()), 0);
  EXPECT_EQ(OpenFormatSource(source, link, nullptr, LineBuffer_), FormatOpen::Opened);
  CloseFormatSource(source);
}

TEST_F(IncludeChain, AReadErrorEndsTheFileAndIsKept) {
  // A stream that fails on reading (a directory opened as a file) reads as
  // ended, and the source says why, so a loader need not take it for a
  // complete file.
  std::FILE *directory = std::fopen(Dir_.Path().c_str(), "r");
  // On Linux fopen succeeds on a directory opened for reading, and the failure comes at the first
  // read.
  ASSERT_NE(directory, nullptr);
  FormatSource source;
  ASSERT_TRUE(AttachFormatStream(source, directory, Dir_.Path(), nullptr, LineBuffer_));
  EXPECT_TRUE(ReadToken(source, false));
  EXPECT_TRUE(source.ReadFailed);
  // No line was read, so the counter never left 0.
  EXPECT_EQ(source.Line, 0);
  CloseFormatSource(source);
}

TEST_F(IncludeChain, NestingStopsAtTheLimitWithAnErrorAtTheIncludeLine) {
  // Children keep a pointer to their parent, so the sources are allocated separately; stored by
  // value they would move when the vector grew.
  std::vector<std::unique_ptr<FormatSource>> chain;
  FormatSource *parent = nullptr;
  for (int i = 0; i < kMaxIncludeDepth; ++i) {
    chain.push_back(std::make_unique<FormatSource>());
    // The name "next" is never followed: the test opens the next file itself.
    Open(*chain.back(), Write("f" + std::to_string(i) + ".fmt", "include next\n"), parent);
    ASSERT_FALSE(ReadToken(*chain.back(), false));
    parent = chain.back().get();
  }
  EXPECT_EQ(Errors(), "");
  FormatSource deeper;
  std::string path = Write("deeper.fmt", "x\n");
  // The chain already holds kMaxIncludeDepth open files, so this is one too many.
  EXPECT_EQ(OpenFormatSource(deeper, path, parent, LineBuffer_), FormatOpen::Refused);
  EXPECT_EQ(deeper.File, nullptr);
  std::string errors = Errors();
  std::string expected = "User Format File Parse Error ";
  for (int i = 0; i < kMaxIncludeDepth; ++i)
    expected += "At line 1 of file '" + Dir_.File("f" + std::to_string(i) + ".fmt") + "'\n";
  // The limit is spelt out as 16 here, so a change to kMaxIncludeDepth must also change this text.
  expected += "\nInclude of '" + path + "' refused: files nested more than 16 deep.\n";
  EXPECT_EQ(errors, expected);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) CloseFormatSource(**it);
}

TEST_F(IncludeChain, AFileThatIsAlreadyBeingReadIsRefusedHoweverItIsNamed) {
  std::string top = Write("a.fmt", "include b.fmt\n");
  std::string middle = Write("b.fmt", "include a.fmt\n");
  ASSERT_EQ(mkdir(Dir_.File("sub").c_str(), 0700), 0);
  // The link has another name in another directory, so comparing path text could not tell that it
  // is a.fmt.
  std::string alias = Dir_.File("sub/alias.fmt");
  ASSERT_EQ(symlink(top.c_str(), alias.c_str()), 0);
  FormatSource a;
  Open(a, top);
  ASSERT_FALSE(ReadToken(a, false));
  FormatSource b;
  Open(b, middle, &a);
  ASSERT_FALSE(ReadToken(b, false));
  std::string at = "User Format File Parse Error At line 1 of file '" + top + "'\nAt line 1 of file '" +
                   middle + "'\n\n";
  // The first three names lead to the outer file and the last to b.fmt itself, so the whole chain
  // is checked and not just the direct parent.
  for (const std::string &name : {top, Dir_.File("sub/../a.fmt"), alias, middle}) {
    FormatSource again;
    EXPECT_EQ(OpenFormatSource(again, name, &b, LineBuffer_), FormatOpen::Refused) << name;
    EXPECT_EQ(Errors(), at + "Include of '" + name + "' refused: the file is already being read.\n");
  }
  // Another file from the same directory is fine.
  FormatSource other;
  Open(other, Write("c.fmt", "x\n"), &b);
  CloseFormatSource(other);
  CloseFormatSource(b);
  CloseFormatSource(a);
}

TEST_F(IncludeChain, APathTooLongForTheLocationIsRefused) {
  FormatSource top;
  Open(top, Write("top.fmt", "include x\n"));
  ASSERT_FALSE(ReadToken(top, false));
  // The name part alone fills kFormatPathSize, so the directory in front puts the path over the
  // limit.
  std::string longName = Dir_.Path() + "/" + std::string(kFormatPathSize, 'n');
  FormatSource child;
  EXPECT_EQ(OpenFormatSource(child, longName, &top, LineBuffer_), FormatOpen::Refused);
  EXPECT_EQ(Errors(), "User Format File Parse Error At line 1 of file '" + Dir_.File("top.fmt") +
                          "'\n\nUser format file name '" + longName + "' is too long.\n");
  // The longest path that fits is kept whole.
  std::string fits = Dir_.Path() + "/";
  // One byte is left for the terminating null, making the path exactly kFormatPathSize - 1
  // characters.
  fits += std::string(kFormatPathSize - 1 - fits.size(), 'f');
  // CannotOpen rather than Refused shows that the length was accepted and the file simply does not
  // exist.
  EXPECT_EQ(OpenFormatSource(child, fits, &top, LineBuffer_), FormatOpen::CannotOpen);
  EXPECT_EQ(std::string(child.Path), fits);
  CloseFormatSource(top);
}

}  // namespace
