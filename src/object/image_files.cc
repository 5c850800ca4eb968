/*
 * Turns the bytes of a dump or simulator file into an image of nibbles, or into one message that
 * says what is wrong and where. ReadImageFile checks the size, has ClaimOf judge the first bytes,
 * and passes the whole on to ReadDumpFile, a scan of a fixed layout, or to ReadSimulatorFile,
 * which drops a byte-order mark and runs a SimulatorReader. That reader moves one shared cursor
 * through the text; a method that fails records the message and returns false, and its callers
 * pass the false straight up, so the first failure is the one reported. A refused read returns a
 * new result, so nibbles stored before the failure never reach the caller.
 */
#include "object/image_files.h"

#include <string>
#include <string_view>

namespace nibl {
namespace {

// Used in both directions: indexed by a value to print its digit, and searched by ReadDumpFile,
// where the position found is the nibble's value. The order and the lower case both matter.
constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
constexpr std::string_view kRoot = "ArrayOfString";
constexpr std::string_view kString = "string";

// The value of a digit in either case, so 'c' and 'C' both give 12, or -1 for any other character.
// The dump reader does not use this, as it takes lower case alone.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string LimitError() {
  return "Larger than " + std::to_string(IMAGE_FILE_LIMIT / 1024) +
         " KiB, which no dump or simulator file is";
}

// What stands at `at`, for a message: a printable character in quotes,
// and anything else by name, so that a message never carries a control
// byte to the terminal.
std::string Found(std::string_view text, size_t at) {
  // A place at the very end is a normal argument, since a reader can run out of text; it must be
  // caught before the byte is looked up.
  if (at >= text.size()) return "the end of the file";
  // Where char is signed, a byte from 80h up would be negative and the shift below would index
  // outside kHexDigits. Unsigned, the byte E3h gives 14 and 3 and reads "the byte e3h".
  unsigned char c = static_cast<unsigned char>(text[at]);
  if (c == '\n') return "the end of the line";
  if (c == '\r') return "a carriage return";
  if (c == ' ') return "a space";
  if (c == '\t') return "a tab";
  if (c > ' ' && c < 0x7f) return std::string("\"") + static_cast<char>(c) + "\"";
  // Not with snprintf, which would bring all of formatted output into the
  // page's module.
  return std::string("the byte ") + kHexDigits[c >> 4] + kHexDigits[c & 15] + "h";
}

// A name or text from the file, for a message: short, and printable.
std::string Shown(std::string_view text) {
  constexpr size_t kLongest = 24;
  std::string shown;
  // Goes byte by byte, so a two-byte UTF-8 character becomes two question marks.
  for (char c : text.substr(0, kLongest)) {
    shown += c >= ' ' && c < 0x7f ? c : '?';
  }
  if (text.size() > kLongest) shown += "...";
  return shown;
}

// Line and column from 1, in bytes, as an editor that shows bytes counts
// them; worked out only for the one message a file gets.
std::string Where(std::string_view text, size_t at) {
  size_t line = 1;
  size_t start = 0;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  return "Line " + std::to_string(line) + ", column " +
         std::to_string(at - start + 1) + ": ";
}

// Starts from an empty result, so ok stays false and kind keeps its default whichever reader
// refused. The kind says something only when ok is set.
ImageRead Refused(std::string error) {
  ImageRead read;
  read.error = std::move(error);
  return read;
}

ImageRead Refused(std::string_view text, size_t at, const std::string& what) {
  return Refused(Where(text, at) + what);
}

// Reads one document, once: the cursor is never set back to the start. It holds a view, so the
// bytes must outlive the reader.
class SimulatorReader {
 public:
  explicit SimulatorReader(std::string_view text) : text_(text) {}

  // False with the error set.
  bool Read(Image* image);
  const std::string& error() const { return error_; }

 private:
  // Returns false in every case, so that a caller can report and leave in one statement.
  bool Fail(size_t at, const std::string& what) {
    error_ = Where(text_, at) + what;
    return false;
  }
  // Reports what stands at the cursor, so a caller that has already moved past the fault must
  // first put the cursor back.
  bool FailHere(const std::string& expected) {
    return Fail(at_, "Expected " + expected + ", found " + Found(text_, at_));
  }
  // Tests without moving. Near the end substr gives a shorter piece, which simply does not match,
  // but it throws if at_ is beyond the end; no method may move the cursor past text_.size().
  bool Next(std::string_view s) const {
    return text_.substr(at_, s.size()) == s;
  }
  // Takes a place rather than using the cursor, because callers also look at the byte after
  // "<?xml". Past the end it answers false.
  bool IsSpace(size_t at) const {
    return at < text_.size() && (text_[at] == ' ' || text_[at] == '\t' ||
                                 text_[at] == '\r' || text_[at] == '\n');
  }
  // True when there was whitespace to skip.
  bool SkipSpace() {
    size_t from = at_;
    while (IsSpace(at_)) ++at_;
    return at_ != from;
  }
  // The cursor moves only on a match, so the message on a mismatch points to where s should have
  // begun.
  bool Expect(std::string_view s, const std::string& expected) {
    if (!Next(s)) return FailHere(expected);
    at_ += s.size();
    return true;
  }
  std::string_view Name();
  bool Declaration();
  bool PseudoAttribute(std::string_view name, std::string_view* value);
  bool Comment();
  bool Reference(size_t at, size_t* end);
  bool Refuse();
  bool Attributes(bool* empty);
  bool Strings(Image* image);
  bool Digit(Image* image, size_t index);

  std::string_view text_;
  size_t at_ = 0;
  std::string error_;
};

// An XML name in ASCII; empty when none stands here. Names outside ASCII
// are XML's, but never of this one document.
std::string_view SimulatorReader::Name() {
  auto start = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           c == ':';
  };
  auto part = [&start](char c) {
    return start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  };
  // Takes the longest run it can, which is why callers compare the whole result: "<strings>"
  // yields "strings", not a match on "string" with a letter left over.
  size_t from = at_;
  if (at_ < text_.size() && start(text_[at_])) {
    ++at_;
    while (at_ < text_.size() && part(text_[at_])) ++at_;
  }
  return text_.substr(from, at_ - from);
}

bool SimulatorReader::PseudoAttribute(std::string_view name,
                                      std::string_view* value) {
  // Matches the name as a prefix; a longer name such as "versions" then fails at the "=" test.
  if (!Expect(name, std::string(name) + " in the XML declaration")) {
    return false;
  }
  SkipSpace();
  if (!Expect("=", "\"=\" after " + std::string(name))) return false;
  SkipSpace();
  if (!Next("\"") && !Next("'")) return FailHere("a quoted value");
  char quote = text_[at_++];
  size_t from = at_;
  // Stopping at "<" or a line feed as well as the quote makes a missing quote show up on its own
  // line, rather than at some later quote far down the file.
  while (at_ < text_.size() && text_[at_] != quote && text_[at_] != '<' &&
         text_[at_] != '\n') {
    ++at_;
  }
  if (at_ >= text_.size() || text_[at_] != quote) {
    return FailHere(std::string("the closing ") + quote);
  }
  *value = text_.substr(from, at_ - from);
  ++at_;
  return true;
}

// Folds the ASCII letters alone and does not depend on the locale: 'U' is 85, and 85 + 32 is 'u'.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// <?xml version="1.x" encoding="..." standalone="..."?>, the last two
// optional, in that order, as XML has it.
bool SimulatorReader::Declaration() {
  at_ += 5;  // "<?xml", and whitespace after it
  SkipSpace();
  std::string_view value;
  // Kept so that a complaint about the value points to the attribute's name, as the cursor will be
  // past the closing quote by then.
  size_t at = at_;
  if (!PseudoAttribute("version", &value)) return false;
  // At least one digit must follow "1.", and nothing but digits: "1.0" and "1.10" pass, "1." and
  // "2.0" do not.
  bool version = value.size() > 2 && value.substr(0, 2) == "1.";
  for (size_t i = 2; version && i < value.size(); ++i) {
    version = value[i] >= '0' && value[i] <= '9';
  }
  if (!version) {
    return Fail(at, "The XML version \"" + Shown(value) +
                        "\", where 1.0 belongs");
  }
  // An attribute counts only after whitespace. Without it, an encoding that touches the version's
  // closing quote is not looked for, and the final test for "?>" fails there.
  bool space = SkipSpace();
  if (space && Next("encoding")) {
    at = at_;
    if (!PseudoAttribute("encoding", &value)) return false;
    if (!SameIgnoringCase(value, "utf-8") &&
        !SameIgnoringCase(value, "us-ascii")) {
      return Fail(at, "The encoding \"" + Shown(value) +
                          "\": a simulator file is read in UTF-8 only");
    }
    // Set anew, because standalone needs whitespace of its own after the encoding.
    space = SkipSpace();
  }
  if (space && Next("standalone")) {
    at = at_;
    if (!PseudoAttribute("standalone", &value)) return false;
    if (value != "yes" && value != "no") {
      return Fail(at, "The standalone value \"" + Shown(value) +
                          "\", where yes or no belongs");
    }
    SkipSpace();
  }
  return Expect("?>", "\"?>\" to end the XML declaration");
}

// The cursor must stand on "<!--"; on success it is just past "-->".
bool SimulatorReader::Comment() {
  size_t start = at_;
  // The search starts after the four opening characters, so their dashes cannot also close the
  // comment: "<!-->" is still open, while "<!---->" is an empty comment with its closing dashes at
  // offset 4.
  size_t dashes = text_.find("--", at_ + 4);
  if (dashes == std::string_view::npos) {
    return Fail(start, "A comment that the file ends inside");
  }
  // The first pair of dashes has to be the closing one, so a comment that ends in "--->" is
  // refused too.
  if (dashes + 2 >= text_.size() || text_[dashes + 2] != '>') {
    return Fail(dashes, "\"--\" inside a comment, which XML does not allow");
  }
  at_ = dashes + 3;
  return true;
}

// A reference at `at`, which holds "&": one of the five predefined
// entities, its end set. A character reference could spell a digit, but a
// document that needs one to do so is not one that any tool writes for the
// simulator, so it is refused with the others.
bool SimulatorReader::Reference(size_t at, size_t* end) {
  // Characters that no reference name holds. They end the search, so an "&" with its semicolon
  // missing is reported at once and does not run on to a semicolon elsewhere.
  constexpr std::string_view kStops = ";<>&\"' \t\r\n";
  size_t semicolon = at + 1;
  while (semicolon < text_.size() &&
         kStops.find(text_[semicolon]) == std::string_view::npos) {
    ++semicolon;
  }
  if (semicolon >= text_.size() || text_[semicolon] != ';') {
    return Fail(at, "An \"&\" that begins no reference");
  }
  std::string_view name = text_.substr(at + 1, semicolon - at - 1);
  // The name is empty for "&;", which falls through to the entity message below.
  if (!name.empty() && name[0] == '#') {
    return Fail(at, "The character reference &" + Shown(name) +
                        "; (a simulator file spells its digits out)");
  }
  if (name != "lt" && name != "gt" && name != "amp" && name != "apos" &&
      name != "quot") {
    return Fail(at, "The entity reference &" + Shown(name) +
                        "; (only &lt; &gt; &amp; &apos; and &quot; are read)");
  }
  *end = semicolon + 1;
  return true;
}

// Markup that XML has and this document never holds, named as what it is.
bool SimulatorReader::Refuse() {
  if (Next("<!DOCTYPE")) {
    return Fail(at_, "A DOCTYPE declaration, which a simulator file never has");
  }
  if (Next("<![CDATA[")) {
    return Fail(at_, "A CDATA section, which a simulator file never has");
  }
  // The name must end after "xml": something like "<?xml-stylesheet" is a processing instruction
  // and belongs to the next test.
  if (Next("<?xml") && (IsSpace(at_ + 5) || Next("<?xml?>"))) {
    return Fail(at_,
                "An XML declaration that does not stand at the very start of "
                "the file");
  }
  if (Next("<?")) {
    return Fail(at_,
                "A processing instruction, which a simulator file never has "
                "but for the XML declaration at its very start");
  }
  return Fail(at_, "A markup declaration, which a simulator file never has");
}

// The attributes of the root and the end of its start tag: each a name,
// "=" and a quoted value, which may hold the predefined entities. They are
// not looked at: tools write the two namespaces in either order, or none.
bool SimulatorReader::Attributes(bool* empty) {
  for (;;) {
    // Whitespace must separate attributes but is not needed before the end of the tag, so its
    // absence is held against the text only after the two endings have been tried.
    bool space = SkipSpace();
    if (Next("/>") || Next(">")) {
      *empty = Next("/>");
      at_ += *empty ? 2 : 1;
      return true;
    }
    if (!space) return FailHere("a space, \">\" or \"/>\"");
    if (Name().empty()) return FailHere("an attribute, \">\" or \"/>\"");
    SkipSpace();
    if (!Expect("=", "\"=\" after the attribute's name")) return false;
    SkipSpace();
    if (!Next("\"") && !Next("'")) return FailHere("a quoted value");
    char quote = text_[at_++];
    // A value may run over line ends and may hold ">", but not "<", which XML forbids there.
    while (at_ < text_.size() && text_[at_] != quote) {
      if (text_[at_] == '<') return FailHere("the closing " + std::string(1, quote));
      if (text_[at_] == '&') {
        // The place is passed by value, so at_ can also receive the end of the reference.
        if (!Reference(at_, &at_)) return false;
      } else {
        ++at_;
      }
    }
    if (at_ >= text_.size()) return FailHere("the closing " + std::string(1, quote));
    ++at_;
  }
}

// <string>, one hexadecimal digit, </string>: the element's name is read.
bool SimulatorReader::Digit(Image* image, size_t index) {
  SkipSpace();
  if (!Next(">")) {
    if (Next("/>")) return Fail(at_, "An empty string, where a digit belongs");
    return FailHere("\">\" after \"<string\", which takes no attributes");
  }
  ++at_;
  size_t from = at_;
  // The content is everything up to the next "<", or to the end of the file if there is none.
  size_t end = text_.find('<', at_);
  if (end == std::string_view::npos) end = text_.size();
  std::string_view content = text_.substr(from, end - from);
  // Exactly one byte, with nothing trimmed: a space beside the digit makes the size 2 and the
  // string is refused.
  if (content.size() == 1 && HexValue(content[0]) >= 0) {
    (*image)[index] = static_cast<uint8_t>(HexValue(content[0]));
    at_ = end;
  } else {
    // A reference that cannot be read gets its own message. One of the predefined five passes here
    // and is then refused below as a string that is not one digit.
    for (size_t i = from; i < end; ++i) {
      size_t after = 0;
      if (text_[i] == '&' && !Reference(i, &after)) return false;
    }
    // With no content, the cursor is at markup or at the end of the file, and the message names
    // whichever it is.
    if (content.empty()) {
      at_ = end;
      if (Next("<!--")) {
        return Fail(at_, "A comment inside a string, where its digit belongs");
      }
      if (Next("<!") || Next("<?")) return Refuse();
      return FailHere("a hexadecimal digit in the string");
    }
    return Fail(from, "The string \"" + Shown(content) +
                          "\", where one hexadecimal digit belongs");
  }
  if (Next("<!--")) {
    return Fail(at_, "A comment inside a string, after its digit");
  }
  if (Next("<!") || Next("<?")) return Refuse();
  if (Next("</")) {
    at_ += 2;
    if (Name() == kString) {
      SkipSpace();
      return Expect(">", "\">\" to end \"</string\"");
    }
  }
  // Back to where the digit ended, as Name may have moved the cursor into a wrong closing tag.
  at_ = end;
  return FailHere("\"</string>\" after the digit");
}

bool SimulatorReader::Strings(Image* image) {
  // Both the number of strings read and the index of the next nibble, so document order is image
  // order.
  size_t count = 0;
  for (;;) {
    SkipSpace();
    if (at_ >= text_.size()) return FailHere("\"</ArrayOfString>\"");
    // Must come before the test for "<!", which a comment also matches.
    if (Next("<!--")) {
      if (!Comment()) return false;
      continue;
    }
    if (Next("<!") || Next("<?")) return Refuse();
    // The start of the tag, to which messages about it point after the cursor has moved on.
    size_t tag = at_;
    if (Next("</")) {
      at_ += 2;
      if (Name() != kRoot) {
        at_ = tag;
        return FailHere("\"<string>\" or \"</ArrayOfString>\"");
      }
      SkipSpace();
      if (!Expect(">", "\">\" to end \"</ArrayOfString\"")) return false;
      // Too many strings are stopped below, so a count that differs here is too small.
      if (count != static_cast<size_t>(OBJECT_SIZE)) {
        return Fail(tag, "The file holds " + std::to_string(count) +
                             " strings, where a simulator file holds " +
                             std::to_string(OBJECT_SIZE));
      }
      return true;
    }
    if (Next("<")) {
      ++at_;
      std::string_view name = Name();
      if (name != kString) {
        at_ = tag;
        return Fail(tag, "Expected \"<string>\" or \"</ArrayOfString>\", found "
                         "\"<" + Shown(name) + "\"");
      }
      // This keeps Digit from writing past the image, and has to come before the call.
      if (count == static_cast<size_t>(OBJECT_SIZE)) {
        return Fail(tag, "A string after the " + std::to_string(OBJECT_SIZE) +
                             " that a simulator file holds");
      }
      if (!Digit(image, count)) return false;
      ++count;
      continue;
    }
    // An unreadable reference is reported as such; a readable one is still text outside the
    // strings and goes on to the message below.
    if (Next("&")) {
      size_t end = 0;
      if (!Reference(at_, &end)) return false;
    }
    return Fail(at_, "Text outside the strings: " + Found(text_, at_));
  }
}

bool SimulatorReader::Read(Image* image) {
  // Tried once, at the very first byte. A declaration after whitespace or a comment reaches Refuse
  // instead.
  if (Next("<?xml") && IsSpace(at_ + 5)) {
    if (!Declaration()) return false;
  }
  // Before the root and after it: whitespace and comments.
  for (;;) {
    SkipSpace();
    if (Next("<!--")) {
      if (!Comment()) return false;
      continue;
    }
    if (Next("<!") || Next("<?")) return Refuse();
    break;
  }
  if (!Next("<")) return FailHere("the root element \"<ArrayOfString>\"");
  // tag keeps the place of the "<" while the cursor moves on to the name.
  size_t tag = at_++;
  std::string_view name = Name();
  if (name != kRoot) {
    return Fail(tag, "Expected the root element \"<ArrayOfString>\", found \"<" +
                         Shown(name) + "\"");
  }
  bool empty = false;
  if (!Attributes(&empty)) return false;
  // "<ArrayOfString/>" is a complete element, so there is no closing tag for Strings to look for;
  // it is refused here with its own message.
  if (empty) {
    return Fail(tag, "The file holds no strings, where a simulator file holds " +
                         std::to_string(OBJECT_SIZE));
  }
  if (!Strings(image)) return false;
  for (;;) {
    SkipSpace();
    // The one way to succeed: nothing but whitespace and comments is left after the root.
    if (at_ >= text_.size()) return true;
    if (Next("<!--")) {
      if (!Comment()) return false;
      continue;
    }
    if (Next("<!") || Next("<?")) return Refuse();
    if (Next("<")) {
      return Fail(at_, "A second root element after \"</ArrayOfString>\"");
    }
    return Fail(at_, "Text after \"</ArrayOfString>\": " + Found(text_, at_));
  }
}

}  // namespace

const char* ImageKindName(ImageKind kind) {
  return kind == ImageKind::kDump ? "dump file" : "simulator file";
}

ImageRead ReadDumpFile(std::string_view bytes) {
  // Tested here as well as in ReadImageFile, because this function can be called directly.
  if (bytes.size() > IMAGE_FILE_LIMIT) return Refused(LimitError());
  ImageRead read;
  read.kind = ImageKind::kDump;
  size_t at = 0;
  // Captures at by reference, so each message gives the cursor as it is at the time of the call.
  auto expected = [&bytes, &at](const std::string& what) {
    return Refused(bytes, at, "Expected " + what + ", found " + Found(bytes, at));
  };
  for (int32_t line = 0; line < OBJECT_SIZE / 16; ++line) {
    // The address is the row's first index in hexadecimal: row 2 begins at 32, "20:". The array
    // has no terminating zero, hence the explicit length where the message is built.
    const char address[] = {kHexDigits[line], '0', ':'};
    // Compared one character at a time, so the column reported is that of the first one that
    // differs.
    for (char c : address) {
      if (at >= bytes.size() || bytes[at] != c) {
        return expected("the line's address \"" +
                        std::string(address, sizeof address) + "\"");
      }
      ++at;
    }
    for (int32_t i = 0; i < 16; ++i) {
      if (at >= bytes.size() || bytes[at] != ' ') {
        return expected("a space before nibble " + std::to_string(i + 1) +
                        " of 16");
      }
      ++at;
      // The digits as nibl writes them, in lower case.
      size_t digit = at < bytes.size() ? kHexDigits.find(bytes[at])
                                       : std::string_view::npos;
      if (digit == std::string_view::npos) {
        return expected("a lower-case hexadecimal digit");
      }
      // Row 2, position 5 is nibble 37.
      read.image[line * 16 + i] = static_cast<uint8_t>(digit);
      ++at;
    }
    // Each line is judged by itself, so one file may mix both line ends. Having none is accepted
    // just for the last row, and then the bytes must stop there.
    if (bytes.substr(at, 2) == "\r\n") {
      at += 2;
    } else if (bytes.substr(at, 1) == "\n") {
      at += 1;
    } else if (!(at == bytes.size() && line == OBJECT_SIZE / 16 - 1)) {
      return expected("the end of the line after 16 nibbles");
    }
  }
  // The last line end has been consumed by now, so even one blank line more is refused.
  if (at != bytes.size()) {
    return Refused(bytes, at, "Something after the sixth line: " +
                                  Found(bytes, at));
  }
  read.ok = true;
  return read;
}

ImageRead ReadSimulatorFile(std::string_view bytes) {
  if (bytes.size() > IMAGE_FILE_LIMIT) return Refused(LimitError());
  // Places are counted after the byte-order mark, as an editor shows them.
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  ImageRead read;
  read.kind = ImageKind::kSimulator;
  SimulatorReader reader(bytes);
  // The image is filled in as the strings are read; on failure that partial image is dropped with
  // read.
  if (!reader.Read(&read.image)) return Refused(reader.error());
  read.ok = true;
  return read;
}

namespace {

// What the first bytes say the file is, whatever its size.
enum class Claim { kNeither, kDump, kUtf16, kSimulator };

// Looks at no more than it needs: substr shortens itself on small input, so no length tests are
// required. "00:" must be the very first bytes, while "<" may follow a UTF-8 mark and whitespace.
Claim ClaimOf(std::string_view bytes) {
  if (bytes.substr(0, 3) == "00:") return Claim::kDump;
  if (bytes.substr(0, 2) == "\xff\xfe" || bytes.substr(0, 2) == "\xfe\xff") {
    return Claim::kUtf16;
  }
  std::string_view rest = bytes;
  if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    rest.remove_prefix(kByteOrderMark.size());
  }
  size_t first = rest.find_first_not_of(" \t\r\n");
  // The "<" alone is enough. Whether a real document follows is for the reader to find out, with a
  // message about the place where it goes wrong.
  if (first != std::string_view::npos && rest[first] == '<') {
    return Claim::kSimulator;
  }
  return Claim::kNeither;
}

}  // namespace

ImageRead ReadImageFile(std::string_view bytes) {
  // Size comes first, so an oversized file is refused for its size whatever it begins with.
  if (bytes.size() > IMAGE_FILE_LIMIT) return Refused(LimitError());
  if (bytes.empty()) return Refused("Empty, where a dump or simulator file was expected");
  switch (ClaimOf(bytes)) {
    case Claim::kDump:
      return ReadDumpFile(bytes);
    case Claim::kUtf16:
      return Refused("In UTF-16: a simulator file is read in UTF-8 only");
    case Claim::kSimulator:
      return ReadSimulatorFile(bytes);
    case Claim::kNeither:
      break;
  }
  return Refused(
      "Neither a dump file (which begins with \"00:\") nor a simulator file "
      "(an XML document)");
}

// Does not look at the size, so a file too large to be read can still begin as one of the two
// kinds.
bool BeginsAsImageFile(std::string_view bytes) {
  return ClaimOf(bytes) != Claim::kNeither;
}

}  // namespace nibl
