/*
 * Turns a JSON document tree or extracted PDF text into one plain text with simple markers, and
 * can take heading signs off again. For a tree, TreeSax gathers parser events into one top-level
 * block at a time and hands each finished block to TreeWriter, which appends its text and passes
 * the new part to the sink. Footnotes wait in the writer until the next heading or finish(), so
 * finish() has to come after the last block. The PDF path needs no tree: it splits pages on form
 * feeds and rebuilds paragraphs from lines. Both leave out text that would pass the byte limit and
 * record that in Losses.
 */
#include "convert/DocumentText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace klt::convert {

using nlohmann::json;

namespace {

// Deeper nesting than this is left out rather than walked (the walk is recursive).
constexpr int kMaxDepth = 200;

bool isKind(const json& node, std::string_view kind) {
  if (!node.is_object()) return false;
  auto t = node.find("t");
  return t != node.end() && t->is_string() && t->get_ref<const std::string&>() == kind;
}

// Falls back to a static empty string, so callers can compare the result with a kind name without
// checking the node first. Otherwise the reference points into the node and holds only as long as
// the tree does.
const std::string& kindOf(const json& node) {
  static const std::string none;
  if (!node.is_object()) return none;
  auto t = node.find("t");
  return t != node.end() && t->is_string() ? t->get_ref<const std::string&>() : none;
}

const json& contentOf(const json& node) {
  static const json none;
  if (!node.is_object()) return none;
  auto c = node.find("c");
  return c == node.end() ? none : *c;
}

// A missing index or a value that is no array gives a static null, and at() of that null gives
// null again. Chains such as at(at(c, 1), 1) therefore need no checks between the steps, whatever
// shape the tree has.
const json& at(const json& array, std::size_t i) {
  static const json none;
  return array.is_array() && i < array.size() ? array[i] : none;
}

const std::string& stringOf(const json& node) {
  static const std::string none;
  return node.is_string() ? node.get_ref<const std::string&>() : none;
}

// Control characters other than line end and tab would reach the brailler as commands.
void appendClean(std::string& out, std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above pass, so UTF-8 sequences stay whole. Form feeds are dropped here
    // too, which leaves pageBreak() as the one source of them in a tree's text.
    if (u < 0x20 && c != '\n' && c != '\t') continue;
    if (u == 0x7f) continue;
    out.push_back(c);
  }
}

// Used where a line end or tab would be taken for structure: headings, notes, picture texts and
// table cells. Each is replaced one for one, so the length stays the same.
std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\t') c = ' ';
  return s;
}

// Takes the largest value that still fits, so the table has to stay in falling order with the
// pairs such as 900 in it: 1994 gives m, cm, xc, iv, "mcmxciv". Numbers outside 1 to 3999 are
// written in digits.
std::string toRoman(int n, bool upper) {
  static const std::pair<int, const char*> table[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  if (n <= 0 || n >= 4000) return std::to_string(n);
  std::string out;
  for (const auto& [value, letters] : table)
    while (n >= value) {
      out += letters;
      n -= value;
    }
  if (upper)
    for (char& c : out)
      c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string toLetters(int n, bool upper) {
  if (n <= 0) return std::to_string(n);
  std::string out;
  while (n > 0) {
    // Letters have no zero, so one is taken off before each division. 26 becomes 25 and gives "z";
    // 27 becomes 26, which gives "a" with 1 left over, and that puts another "a" in front: "aa".
    --n;
    out.insert(out.begin(), static_cast<char>((upper ? 'A' : 'a') + n % 26));
    n /= 26;
  }
  return out;
}

// An attribute [id, classes, key-values] naming this class, or this role.
bool marked(const json& attr, std::string_view cls, std::string_view role) {
  const json& classes = at(attr, 1);
  if (classes.is_array())
    for (const auto& c : classes)
      if (stringOf(c) == cls) return true;
  const json& pairs = at(attr, 2);
  if (pairs.is_array())
    for (const auto& kv : pairs)
      if (stringOf(at(kv, 0)) == "role" && stringOf(at(kv, 1)) == role) return true;
  return false;
}

// A plain search for the marker, without parsing the raw part. For a format not named here the
// answer is false, and the callers then record the part as lost.
bool mentionsPageBreak(std::string_view format, std::string_view text) {
  if (format == "tex" || format == "latex")
    return text.find("\\newpage") != std::string_view::npos ||
           text.find("\\pagebreak") != std::string_view::npos ||
           text.find("\\clearpage") != std::string_view::npos;
  if (format == "openxml") return text.find("w:type=\"page\"") != std::string_view::npos;
  if (format == "html") return text.find("page-break-") != std::string_view::npos;
  return false;
}

class TreeWriter {
public:
  TreeWriter(std::size_t limit, const TextSink& sink) : limit_(limit), sink_(sink) {}

  void topBlock(const json& block) {
    block_(block, 0, 0);
    emitPending();
  }

  void finish() {
    flushNotes();
    emitPending();
  }

  DocumentText result() && { return {std::move(text_), losses_}; }

private:
  std::size_t limit_;
  // Held by reference, so the sink has to outlive the writer.
  const TextSink& sink_;
  std::string text_;
  // Bytes of text_ the sink has already had. The text only grows at its end, which is why the
  // pieces joined equal the final text.
  std::size_t emitted_ = 0;
  Losses losses_;
  std::vector<std::string> notes_; // of the current section
  // The last footnote number given. It runs on across headings, although the notes themselves are
  // written out section by section.
  int noteCount_ = 0;
  bool lastWasPageBreak_ = false;

  void emitPending() {
    // Calling an empty std::function throws, so a missing sink is tested for first. emitted_ moves
    // on either way.
    if (sink_ && text_.size() > emitted_) sink_(std::string_view(text_).substr(emitted_));
    emitted_ = text_.size();
  }

  // One block of text, separated from the one before by a blank line.
  void addBlock(std::string block) {
    // Trimming comes before the empty test, so a paragraph of spaces adds no blank lines. A form
    // feed is not trimmed, or pageBreak() could add nothing.
    while (!block.empty() && (block.back() == ' ' || block.back() == '\n'))
      block.pop_back();
    // Once cut is set, whether by the limit or by nesting that is too deep, no later block is
    // taken, so the text does not resume after a gap.
    if (block.empty() || losses_.cut) return;
    // The 2 counts the blank line between blocks. With 5 bytes held, a limit of 10 and a block of
    // 5, the sum is 5 + 2 + 5 = 12, and the block is left out whole rather than split, perhaps
    // inside a UTF-8 character.
    const std::size_t extra = (text_.empty() ? 0 : 2) + block.size();
    if (text_.size() + extra > limit_) {
      losses_.cut = true;
      return;
    }
    if (!text_.empty()) text_ += "\n\n";
    text_ += block;
    lastWasPageBreak_ = false;
  }

  void pageBreak() {
    // No break before the first text and no two in a row, so a division that ends with a break and
    // a next one that starts with one give a single form feed.
    if (text_.empty() || lastWasPageBreak_) return;
    addBlock("\f");
    // Has to follow addBlock(), which clears the flag for every block it adds.
    lastWasPageBreak_ = true;
  }

  void flushNotes() {
    for (auto& note : notes_)
      addBlock(std::move(note));
    notes_.clear();
  }

  // ------------------------------------------------------------ inlines

  std::string inlines(const json& list, int depth) {
    std::string out;
    if (!list.is_array()) return out;
    // Setting cut here ends the text as well: the block being built is refused by addBlock(), as
    // are those after it.
    if (depth > kMaxDepth) {
      losses_.cut = true;
      return out;
    }
    for (const auto& node : list)
      inlineTo(out, node, depth + 1);
    return out;
  }

  void inlineTo(std::string& out, const json& node, int depth) {
    if (!node.is_object()) return;
    const std::string& kind = kindOf(node);
    const json& c = contentOf(node);
    if (kind == "Str") {
      appendClean(out, stringOf(c));
    } else if (kind == "Space" || kind == "SoftBreak") {
      // Runs of spaces and soft breaks become one space, and none is put at the start of a line.
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
    } else if (kind == "LineBreak") {
      while (!out.empty() && out.back() == ' ')
        out.pop_back();
      out += '\n';
    } else if (kind == "Emph" || kind == "Strong" || kind == "Underline" || kind == "Strikeout" ||
               kind == "SmallCaps" || kind == "Superscript" || kind == "Subscript") {
      // The words are kept and only their styling is lost, so one flag for the whole document is
      // enough.
      losses_.emphasis = true;
      out += inlines(c, depth);
    } else if (kind == "Quoted") {
      const bool single = isKind(at(c, 0), "SingleQuote");
      out += single ? "\u2018" : "\u201C";
      out += inlines(at(c, 1), depth);
      out += single ? "\u2019" : "\u201D";
    } else if (kind == "Cite" || kind == "Span") {
      out += inlines(at(c, 1), depth);
    } else if (kind == "Link") {
      // The text only: its target is never followed. Footnotes written out as links (web pages,
      // e-books) keep their number and lose the way back.
      if (marked(at(c, 0), "footnote-back", "doc-backlink")) return;
      if (marked(at(c, 0), "footnote-ref", "doc-noteref"))
        out += "[" + oneLine(inlines(at(c, 1), depth)) + "]";
      else
        out += inlines(at(c, 1), depth);
    } else if (kind == "Code") {
      appendClean(out, oneLine(stringOf(at(c, 1))));
    } else if (kind == "Math") {
      appendClean(out, stringOf(at(c, 1)));
    } else if (kind == "RawInline") {
      if (!mentionsPageBreak(stringOf(at(c, 0)), stringOf(at(c, 1)))) losses_.otherFormats = true;
    } else if (kind == "Image") {
      std::string alt = oneLine(inlines(at(c, 1), depth));
      // When the text is all spaces the search gives npos, and erase(0, npos) empties the string,
      // so the picture counts as undescribed.
      alt.erase(0, alt.find_first_not_of(' '));
      while (!alt.empty() && alt.back() == ' ')
        alt.pop_back();
      if (alt.empty()) {
        ++losses_.picturesUndescribed;
        out += "[Picture]";
      } else {
        ++losses_.picturesDescribed;
        out += "[Picture: " + alt + "]";
      }
    } else if (kind == "Note") {
      // The number is taken before the note's own blocks are walked, so a note inside this one
      // gets a later number.
      const std::string mark = "[" + std::to_string(++noteCount_) + "]";
      out += mark;
      std::string note = mark;
      for (const auto& b : c.is_array() ? c : json::array()) {
        std::string part = oneLine(flatBlock(b, depth + 1));
        if (!part.empty()) note += " " + part;
      }
      notes_.push_back(std::move(note));
    }
  }

  // ------------------------------------------------------------ blocks

  // A block's text on its own, as a table cell or a note holds it.
  std::string flatBlock(const json& block, int depth) {
    // A second writer runs the normal block code without touching text_ here, and its empty sink
    // keeps cell and note text from being shown out of place.
    TreeWriter inner(limit_, noSink());
    // The count goes in and comes back out, so a footnote in a table cell continues the document's
    // numbering: after [4] here, the first one inside is [5]. Notes still waiting in the inner
    // writer are handed over too, to appear at the end of this section.
    inner.noteCount_ = noteCount_;
    inner.block_(block, 0, depth);
    noteCount_ = inner.noteCount_;
    mergeLosses(inner.losses_);
    for (auto& n : inner.notes_)
      notes_.push_back(std::move(n));
    std::string text = std::move(inner.text_);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A page break inside a cell or note would split the line it belongs to.
      if (text[i] == '\f') continue;
      out += text[i];
    }
    return out;
  }

  static const TextSink& noSink() {
    static const TextSink none;
    return none;
  }

  // Counts are added and flags joined with "or", so a cut in a cell or note also ends the outer
  // text.
  void mergeLosses(const Losses& other) {
    losses_.picturesDescribed += other.picturesDescribed;
    losses_.picturesUndescribed += other.picturesUndescribed;
    losses_.emphasis |= other.emphasis;
    losses_.otherFormats |= other.otherFormats;
    losses_.cut |= other.cut;
  }

  void blocks(const json& list, int indent, int depth) {
    if (!list.is_array()) return;
    for (const auto& b : list)
      block_(b, indent, depth + 1);
  }

  static std::string indentOf(int level) { return std::string(static_cast<std::size_t>(level) * 2, ' '); }

  // A list item: its first paragraph after the bullet, further blocks indented under it.
  void listItem(const json& item, const std::string& bullet, int indent, int depth) {
    if (!item.is_array()) return;
    // An item wrapped in a division (a web page's footnote) reads as what the division holds.
    if (item.size() == 1 && isKind(item[0], "Div"))
      return listItem(at(contentOf(item[0]), 1), bullet, indent, depth + 1);
    // The bullet shares a line only with a leading paragraph. If the item starts with something
    // else, such as a nested list, the bullet stands alone and that block follows one level
    // deeper.
    bool first = true;
    for (const auto& b : item) {
      if (first && (isKind(b, "Plain") || isKind(b, "Para"))) {
        addBlock(indentOf(indent) + bullet + " " + inlines(contentOf(b), depth + 1));
      } else if (first) {
        addBlock(indentOf(indent) + bullet);
        block_(b, indent + 1, depth + 1);
      } else {
        block_(b, indent + 1, depth + 1);
      }
      first = false;
    }
    // Still true only when the item had no blocks; the bullet is written anyway, so the number of
    // an empty item is not missing from the list.
    if (first) addBlock(indentOf(indent) + bullet);
  }

  // A style that is neither alphabetic nor Roman gives digits, and a delimiter without parentheses
  // gives a full stop. 3 in LowerRoman with OneParen becomes "iii)"; TwoParens also writes just
  // the closing one.
  std::string numberFor(int n, const json& style, const json& delim) {
    const std::string& s = kindOf(style);
    std::string number;
    if (s == "LowerAlpha")
      number = toLetters(n, false);
    else if (s == "UpperAlpha")
      number = toLetters(n, true);
    else if (s == "LowerRoman")
      number = toRoman(n, false);
    else if (s == "UpperRoman")
      number = toRoman(n, true);
    else
      number = std::to_string(n);
    const std::string& d = kindOf(delim);
    return number + (d == "OneParen" || d == "TwoParens" ? ")" : ".");
  }

  void tableRows(const json& rows, std::vector<std::string>& lines, int depth) {
    if (!rows.is_array()) return;
    for (const auto& row : rows) {
      std::string line;
      const json& cells = at(row, 1);
      if (!cells.is_array()) continue;
      bool firstCell = true;
      for (const auto& cell : cells) {
        std::string text;
        // A cell is an array whose fifth element holds its blocks. They are flattened one by one
        // and joined with spaces, so a cell of two paragraphs stays on one line.
        const json& content = at(cell, 4);
        if (content.is_array())
          for (const auto& b : content) {
            std::string part = oneLine(flatBlock(b, depth + 1));
            if (!part.empty()) text += (text.empty() ? "" : " ") + part;
          }
        // Written for empty cells too, so later cells keep their column: "a", nothing, "c" becomes
        // a, two tabs, c. Tabs inside a cell were already made spaces by oneLine().
        if (!firstCell) line += '\t';
        line += text;
        firstCell = false;
      }
      // A row of empty cells says nothing (a reader that lost a header row leaves one).
      if (line.find_first_not_of('\t') != std::string::npos) lines.push_back(std::move(line));
    }
  }

  void table(const json& c, int indent, int depth) {
    // [attr, caption [short, blocks], colspecs, head [attr, rows], bodies [[attr, n, head rows, rows]], foot]
    const json& caption = at(at(c, 1), 1);
    if (caption.is_array())
      for (const auto& b : caption)
        block_(b, indent, depth + 1);
    // The rows are gathered in reading order (head, each body with its own head rows, foot) and
    // added as a single block. No blank line falls between rows, and the limit takes or leaves the
    // table as a whole.
    std::vector<std::string> lines;
    tableRows(at(at(c, 3), 1), lines, depth);
    const json& bodies = at(c, 4);
    if (bodies.is_array())
      for (const auto& body : bodies) {
        tableRows(at(body, 2), lines, depth);
        tableRows(at(body, 3), lines, depth);
      }
    tableRows(at(at(c, 5), 1), lines, depth);
    std::string out;
    for (const auto& l : lines) {
      if (!out.empty()) out += '\n';
      out += indentOf(indent) + l;
    }
    addBlock(std::move(out));
  }

  static bool styleBreaks(const json& attr, std::string_view which) {
    const json& pairs = at(attr, 2);
    if (!pairs.is_array()) return false;
    for (const auto& kv : pairs) {
      if (stringOf(at(kv, 0)) != "style") continue;
      std::string style = stringOf(at(kv, 1));
      // Spaces and letter case are evened out first, so "Page-Break-Before: Always" is found as
      // "page-break-before:always".
      style.erase(std::remove(style.begin(), style.end(), ' '), style.end());
      std::transform(style.begin(), style.end(), style.begin(),
                     [](unsigned char ch) { return std::tolower(ch); });
      if (style.find(std::string(which) + ":always") != std::string::npos ||
          style.find(std::string(which) + ":page") != std::string::npos)
        return true;
    }
    return false;
  }

  void block_(const json& node, int indent, int depth) {
    if (!node.is_object()) return;
    // The depth grows with each level of blocks, inlines and flattened cells, which bounds the
    // recursion and so the call stack.
    if (depth > kMaxDepth) {
      losses_.cut = true;
      return;
    }
    const std::string& kind = kindOf(node);
    const json& c = contentOf(node);
    const std::string pad = indentOf(indent);
    if (kind == "Para" || kind == "Plain") {
      addBlock(pad + inlines(c, depth));
    } else if (kind == "Header") {
      // The notes of the section that ends here go out before the new heading. A footnote in the
      // heading itself is read afterwards and so belongs to the new section.
      flushNotes();
      // Levels deeper than 3 are written as 3, so level 5 gives "###". withoutHeadingMarkers()
      // takes off one to three signs and relies on this range.
      const int level = std::clamp(at(c, 0).is_number_integer() ? at(c, 0).get<int>() : 1, 1, 3);
      std::string title = oneLine(inlines(at(c, 2), depth));
      if (title.find_first_not_of(' ') != std::string::npos) // an empty heading would be a lone "#"
        addBlock(std::string(static_cast<std::size_t>(level), '#') + " " + title);
    } else if (kind == "LineBlock") {
      std::string out;
      if (c.is_array())
        for (const auto& line : c) {
          if (!out.empty()) out += '\n';
          out += pad + inlines(line, depth);
        }
      addBlock(std::move(out));
    } else if (kind == "CodeBlock") {
      std::string out;
      appendClean(out, stringOf(at(c, 1)));
      addBlock(std::move(out));
    } else if (kind == "RawBlock") {
      if (mentionsPageBreak(stringOf(at(c, 0)), stringOf(at(c, 1))))
        pageBreak();
      else
        losses_.otherFormats = true;
    } else if (kind == "BlockQuote") {
      // A quotation gets no marker and no extra indent; its blocks read like those around it.
      blocks(c, indent, depth);
    } else if (kind == "BulletList") {
      if (c.is_array())
        for (const auto& item : c)
          listItem(item, "-", indent, depth);
    } else if (kind == "OrderedList") {
      const json& attrs = at(c, 0);
      int n = at(attrs, 0).is_number_integer() ? at(attrs, 0).get<int>() : 1;
      const json& items = at(c, 1);
      if (items.is_array())
        for (const auto& item : items) {
          listItem(item, numberFor(n, at(attrs, 1), at(attrs, 2)), indent, depth);
          // Counting stops at a million, so a very large start number cannot overflow the int;
          // items from there on repeat the same number.
          if (n < 1000000) ++n;
        }
    } else if (kind == "DefinitionList") {
      if (c.is_array())
        for (const auto& entry : c) {
          addBlock(pad + inlines(at(entry, 0), depth));
          const json& definitions = at(entry, 1);
          if (definitions.is_array())
            for (const auto& d : definitions)
              blocks(d, indent + 1, depth);
        }
    } else if (kind == "Table") {
      table(c, indent, depth);
    } else if (kind == "Div" && marked(at(c, 0), "footnotes", "doc-endnotes")) {
      // Footnotes a web page gathered at its end: "[1] text", as notes read here.
      const json& content = at(c, 1);
      if (content.is_array())
        for (const auto& b : content) {
          // Anything in the division besides the numbered list, such as a rule above it, is left
          // out.
          if (!isKind(b, "OrderedList")) continue;
          int n = at(at(contentOf(b), 0), 0).is_number_integer() ? at(at(contentOf(b), 0), 0).get<int>() : 1;
          const json& items = at(contentOf(b), 1);
          if (items.is_array())
            for (const auto& item : items) {
              std::string note = "[" + std::to_string(n++) + "]";
              // flatBlock() takes one block but an item is a list of them, so the item is wrapped
              // in a division with empty attributes. The explicit json::array() calls keep these
              // lists arrays, while the outer pairs with string keys become an object.
              json wrapped = {{"t", "Div"},
                              {"c", json::array({json::array({"", json::array(), json::array()}), item})}};
              std::string part = oneLine(flatBlock(wrapped, depth + 1));
              if (!part.empty()) note += " " + part;
              addBlock(std::move(note));
            }
        }
    } else if (kind == "Div") {
      // The break goes around the division's blocks, and pageBreak() ignores it when there is no
      // text before it yet.
      if (styleBreaks(at(c, 0), "page-break-before") || styleBreaks(at(c, 0), "break-before")) pageBreak();
      blocks(at(c, 1), indent, depth);
      if (styleBreaks(at(c, 0), "page-break-after") || styleBreaks(at(c, 0), "break-after")) pageBreak();
    } else if (kind == "Figure") {
      // The figure's content comes first and its caption after it, unlike a table, where the
      // caption leads.
      blocks(at(c, 2), indent, depth);
      blocks(at(at(c, 1), 1), indent, depth);
    }
    // HorizontalRule and Null carry no text.
  }

  friend class TreeSax;
};

// Reads the tree one top-level block at a time, so memory follows the largest block rather than the
// document, and the first text is out before the rest is parsed.
class TreeSax {
public:
  explicit TreeSax(TreeWriter& writer) : writer_(writer) {}

  bool null() { return value(json()); }
  bool boolean(bool b) { return value(json(b)); }
  bool number_integer(json::number_integer_t n) { return value(json(n)); }
  bool number_unsigned(json::number_unsigned_t n) { return value(json(n)); }
  bool number_float(json::number_float_t f, const std::string&) { return value(json(f)); }
  bool string(std::string& s) { return value(json(std::move(s))); }
  bool binary(json::binary_t&) { return false; }
  bool key(std::string& k) {
    // At depth 1 the key names a member of the outermost object, and topKey_ keeps it until the
    // next one, so inBlocks() stays true through everything nested under "blocks".
    if (depth_ == 1) {
      topKey_ = k;
      if (k == "pandoc-api-version") sawVersion_ = true;
    }
    if (building()) key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // Asked once parsing has ended, so the order of the two keys in the document does not matter.
  bool valid() const { return sawVersion_ && sawBlocks_; }

private:
  TreeWriter& writer_;
  int depth_ = 0;
  std::string topKey_;
  // One key serves all levels: a container is put into its parent as soon as it opens, before keys
  // of its own overwrite this.
  std::string key_;
  bool sawVersion_ = false;
  bool sawBlocks_ = false;
  json block_;
  // The open containers, from the block down to the innermost. The pointers stay valid because
  // only the innermost grows: a parent gets no new element, which could move its storage, until
  // the child has been closed and popped.
  std::vector<json*> stack_;

  bool inBlocks() const { return topKey_ == "blocks"; }
  // Inside one element of the top-level "blocks" array.
  bool building() const { return inBlocks() && !stack_.empty(); }

  bool value(json v) {
    if (!building()) return true; // outside the blocks, or a scalar where a block should be
    put(std::move(v));
    return true;
  }

  // Returns where the value now lives, so that open() can go on filling a container in place. A
  // repeated key overwrites the earlier value.
  json* put(json v) {
    json& parent = *stack_.back();
    if (parent.is_object()) {
      json& slot = parent[key_];
      slot = std::move(v);
      return &slot;
    }
    parent.push_back(std::move(v));
    return &parent.back();
  }

  bool open(json container) {
    // Counts JSON levels, of which one level of the document takes several, hence the multiple.
    // Returning false stops the parser, and the caller gets nothing.
    if (depth_ >= 4 * kMaxDepth) return false; // far past anything a document needs
    ++depth_;
    // The outermost object is depth 1, the "blocks" array depth 2 and each block depth 3. A
    // "blocks" that is no array ends the parse.
    if (depth_ == 2 && inBlocks()) {
      sawBlocks_ = true;
      if (!container.is_array()) return false;
      return true;
    }
    if (depth_ == 3 && inBlocks()) {
      block_ = std::move(container);
      stack_.assign(1, &block_);
      return true;
    }
    if (!stack_.empty()) stack_.push_back(put(std::move(container)));
    return true;
  }

  bool close() {
    if (depth_ == 3 && inBlocks() && !stack_.empty()) {
      // The stack points into block_, so it is emptied before the block is handed over and
      // released.
      stack_.clear();
      writer_.topBlock(block_);
      block_ = json();
    } else if (!stack_.empty() && depth_ > 3) {
      stack_.pop_back();
    }
    --depth_;
    return true;
  }
};

// True when text is no more than spaces, line ends and form feeds.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f") == std::string_view::npos; }

} // namespace

std::optional<DocumentText> textFromDocumentTree(std::string_view json, std::size_t limit,
                                                 const TextSink& sink) {
  TreeWriter writer(limit, sink);
  TreeSax sax(writer);
  // The parameter json hides the alias of that name here, so the type is spelled out in full.
  // Blocks reach the writer, and through it the sink, during this call.
  const bool parsed = nlohmann::json::sax_parse(json.begin(), json.end(), &sax);
  // Checked before finish(), so waiting footnotes are not sent out for something that is no
  // document tree. Pieces from blocks already read may have reached the sink by then.
  if (!parsed || !sax.valid()) return std::nullopt;
  writer.finish();
  return std::move(writer).result();
}

DocumentText textFromPdfText(std::string_view extracted, std::size_t limit, const TextSink& sink) {
  DocumentText out;
  std::string& text = out.text;
  bool pendingBreak = false;
  auto add = [&](std::string block) {
    // The page break is written with the next paragraph, not at the end of its page, so none is
    // left at the end of the text. Pages "A" and "B" give A, a blank line, the form feed, a blank
    // line, B.
    const std::string lead = text.empty() ? "" : pendingBreak ? "\n\n\f\n\n" : "\n\n";
    if (text.size() + lead.size() + block.size() > limit) {
      out.losses.cut = true;
      return;
    }
    text += lead + block;
    pendingBreak = false;
  };
  std::size_t pos = 0;
  while (pos < extracted.size() && !out.losses.cut) {
    std::size_t pageEnd = extracted.find('\f', pos);
    if (pageEnd == std::string_view::npos) pageEnd = extracted.size();
    const std::string_view page = extracted.substr(pos, pageEnd - pos);
    const std::size_t before = text.size();
    std::string paragraph;
    std::size_t linePos = 0;
    // The "<=" lets an empty last line through; linePos then becomes page.size() + 1 and the loop
    // ends.
    while (linePos <= page.size()) {
      std::size_t lineEnd = page.find('\n', linePos);
      if (lineEnd == std::string_view::npos) lineEnd = page.size();
      std::string_view line = page.substr(linePos, lineEnd - linePos);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
      if (blank(line)) {
        if (!paragraph.empty()) add(std::move(paragraph));
        // A string that was moved from has no promised content, so it is cleared before the next
        // paragraph.
        paragraph.clear();
      } else {
        // A line end inside a paragraph is a soft break: joined, and a word hyphenated over it too.
        if (!paragraph.empty() && paragraph.back() != '-') paragraph += ' ';
        appendClean(paragraph, line);
      }
      linePos = lineEnd + 1;
    }
    if (!paragraph.empty()) add(std::move(paragraph));
    if (text.size() > before) {
      pendingBreak = true; // only between pages that hold text
      // The piece starts at the page's old end and so includes the break or blank line before it;
      // the pieces joined stay equal to the text.
      if (sink) sink(std::string_view(text).substr(before));
    }
    pos = pageEnd + 1;
  }
  return out;
}

std::string withoutHeadingMarkers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  bool paragraphStart = true;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    std::string_view bare = line;
    // Used only to recognise a blank line in text with CR LF line ends. The carriage return itself
    // is still copied out.
    if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
    if (paragraphStart) {
      std::size_t hashes = 0;
      while (hashes < line.size() && line[hashes] == '#')
        ++hashes;
      // One to three signs and a space are needed: "## Title" loses 3 characters and becomes
      // "Title", while "#5" and "#### x" stay as they are.
      if (hashes >= 1 && hashes <= 3 && hashes < line.size() && line[hashes] == ' ')
        line.remove_prefix(hashes + 1);
    }
    out += line;
    // The last line ends here without a line end of its own, so none is added that the text did
    // not have.
    if (end == text.size()) break;
    out += '\n';
    // Signs count only at the start of the text or after an empty or form feed line; a "# "
    // further down in a paragraph or table stays.
    paragraphStart = bare.empty() || bare == "\f";
    pos = end + 1;
  }
  return out;
}

} // namespace klt::convert
