#include "measure/CgatsStructure.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tintara::measure {

namespace {

// The reader's character classes, in the C locale. It reads a file from
// memory as chars, signed on the processors built for, so a byte above 127
// is negative and 0xff is its end-of-file marker.
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsSeparator(int c) { return c == ' ' || c == '\t'; }
bool IsMiddle(int c) { return !IsSeparator(c) && c != '#' && c != '"' && c != '\'' && c > 32 && c < 127; }
bool IsFirstIdChar(int c) { return !IsDigit(c) && IsMiddle(c); }
bool IsIdChar(int c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsMiddle(c); }
// Where a word may end: a blank, a line end or the end of the text.
bool EndsWord(int c) { return IsSeparator(c) || c == '\r' || c == '\n' || c == 0 || c == 0x1a || c == -1; }

bool SameName(const std::string &a, const char *b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 'a' + 'A');
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

enum class Symbol { Ident, Integer, Real, String, LineEnd, End, BeginDataFormat, EndDataFormat, BeginData, EndData, Keyword, DataFormatId };

struct Refusal {
    std::string message;
};

// Words as the reader's InSymbol makes them, refusing every place where
// they would differ from the words between blanks, and what it cannot read.
class Scanner {
public:
    explicit Scanner(const std::string &text) : m_text(text) {}

    int Line() const { return m_line; }
    Symbol symbol = Symbol::End;
    std::string word;   // the text of the current symbol, as written
    double number = 0;  // of an Integer or a Real

    // The current character, as the reader's NextCh gives it; it stays at
    // 0 at the end.
    int ch = ' ';
    void Next() {
        ch = m_pos < m_text.size() ? int(static_cast<signed char>(m_text[m_pos])) : 0;
        if (ch != 0)
            ++m_pos;
    }

    // The sheet type on the first line: everything to a line end or a tab.
    void SkipSheetType() {
        while (IsSeparator(ch))
            Next();
        while (ch != '\r' && ch != '\n' && ch != '\t' && ch != 0)
            Next();
    }

    void Scan() {
        for (;;) {
            while (IsSeparator(ch))
                Next();
            m_start = m_pos - (ch != 0 ? 1 : 0);
            if (IsFirstIdChar(ch)) {
                std::string id;
                do {
                    id += char(ch);
                    Next();
                } while (IsIdChar(ch));
                word = id;
                symbol = Keyword(id);
                if (symbol == Symbol::End)
                    Fail("\"" + id + "\" includes another file, which a measurement file may not do");
                EndOfWord();
                return;
            }
            if (IsDigit(ch)) {
                ScanNumber();
                EndOfWord();
                return;
            }
            switch (ch) {
            case 0x1a:
            case 0:
            case -1:
                symbol = Symbol::End;
                word.clear();
                return;
            case '\r':
                Next();
                if (ch == '\n')
                    Next();
                LineEnd();
                return;
            case '\n':
                Next();
                LineEnd();
                return;
            case '#':
                while (ch != 0 && ch != '\n' && ch != '\r')
                    Next();
                continue;
            case '"':
            case '\'': {
                const int quote = ch;
                std::string text;
                Next();
                while (ch != quote) {
                    if (ch == '\n' || ch == '\r' || ch == 0)
                        Fail("a quoted text not closed on its line");
                    text += char(ch);
                    Next();
                }
                Next();
                word = text;
                symbol = Symbol::String;
                EndOfWord();
                return;
            }
            default: {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02x", unsigned(ch) & 0xffu);
                Fail(std::string("a byte ") + hex + " outside quotes, where only printable ASCII may stand");
            }
            }
        }
    }

    [[noreturn]] void Fail(const std::string &what) const {
        throw Refusal{"line " + std::to_string(m_line) + ": " + what};
    }

    // The blank-separated word the current symbol starts, for messages.
    std::string WrittenWord() const {
        std::size_t end = m_start;
        while (end < m_text.size() && !EndsWord(static_cast<signed char>(m_text[end])))
            ++end;
        return m_text.substr(m_start, end - m_start);
    }

private:
    static Symbol Keyword(const std::string &id) {
        static const struct {
            const char *name;
            Symbol symbol;
        } keys[] = {{"BEGIN_DATA", Symbol::BeginData},
                    {"BEGIN_DATA_FORMAT", Symbol::BeginDataFormat},
                    {"DATA_FORMAT_IDENTIFIER", Symbol::DataFormatId},
                    {"END_DATA", Symbol::EndData},
                    {"END_DATA_FORMAT", Symbol::EndDataFormat},
                    {"KEYWORD", Symbol::Keyword},
                    {".INCLUDE", Symbol::End},
                    {"$INCLUDE", Symbol::End}};
        for (const auto &key : keys)
            if (SameName(id, key.name))
                return key.symbol;
        return Symbol::Ident;
    }

    void LineEnd() {
        symbol = Symbol::LineEnd;
        word.clear();
        ++m_line;
    }

    // The reader's number: 0x and 0b prefixes, digits, and where the
    // digits overflow an int or a decimal point follows, a real number
    // with an optional exponent. It ends where the next character cannot
    // continue it; digits followed by a letter become a word whose text
    // the reader garbles with the word before it.
    void ScanNumber() {
        double value = 0;
        bool real = false;
        if (ch == '0') {
            Next();
            if (ch == 'x' || ch == 'X' || ch == 'b' || ch == 'B') {
                const bool hexadecimal = ch == 'x' || ch == 'X';
                Next();
                while (hexadecimal ? IsHexDigit(ch) : (ch == '0' || ch == '1')) {
                    const int digit = IsDigit(ch) ? ch - '0' : (ch | 0x20) - 'a' + 10;
                    value = value * (hexadecimal ? 16 : 2) + digit;
                    if (value > 2147483647.0)
                        Fail("\"" + WrittenWord() + "\" is too large a number");
                    Next();
                }
                Finish(value, false);
                return;
            }
        }
        while (IsDigit(ch)) {
            value = value * 10 + (ch - '0');
            Next();
        }
        if (value > 2147483647.0 || ch == '.') {
            real = true;
            if (ch == '.') {
                Next();
                double scale = 0.1;
                while (IsDigit(ch)) {
                    value += (ch - '0') * scale;
                    scale /= 10;
                    Next();
                }
            }
            if (ch == 'e' || ch == 'E') {
                Next();
                int sign = 1;
                if (ch == '-' || ch == '+') {
                    sign = ch == '-' ? -1 : 1;
                    Next();
                }
                double exponent = 0;
                while (IsDigit(ch)) {
                    if (exponent < 1e6)
                        exponent = exponent * 10 + (ch - '0');
                    Next();
                }
                value *= std::pow(10.0, sign * exponent);
            }
            Finish(value, real);
            return;
        }
        if (IsIdChar(ch)) {
            const std::string written = WrittenWord();
            if (ch == ',')
                Fail("\"" + written + "\" is written with a decimal comma; CGATS numbers use a decimal point");
            std::string message = "\"" + written + "\" begins with a digit but is no number; put it in quotes";
            for (std::size_t i = 1; i < written.size(); ++i)
                if ((written[i] == 'e' || written[i] == 'E') && IsDigit(written[i - 1])) {
                    message += ", or write an exponent after a decimal point, as in 1.0e-2";
                    break;
                }
            Fail(message);
        }
        Finish(value, false);
    }

    void Finish(double value, bool real) {
        number = value;
        symbol = real ? Symbol::Real : Symbol::Integer;
        word = m_text.substr(m_start, m_pos - m_start - (ch != 0 ? 1 : 0));
    }

    // A word must end at a blank, a line end or the end of the file: where
    // the reader ends it anywhere else, the rest would be another word to
    // it ("3.BEGIN_DATA_FORMAT" is the number 3 and a keyword).
    void EndOfWord() {
        if (EndsWord(ch))
            return;
        const std::string written = WrittenWord();
        if (symbol == Symbol::String)
            Fail("a quoted text runs into what follows it (\"" + written +
                 "\"); separate them with a blank");
        Fail("\"" + written + "\" is read as \"" + word + "\" followed by more; separate the words with a blank");
    }

    const std::string &m_text;
    std::size_t m_pos = 0;
    std::size_t m_start = 0;
    int m_line = 1;
};

// The reader's guess whether a file is CGATS at all, from its first line:
// 0 when not, else the words on it (one: a sheet type; two: no sheet type,
// the first line is a property).
int FirstLineWords(const std::string &text) {
    std::size_t n = text.size();
    if (n < 10)
        return 0;
    if (n > 132)
        n = 132;
    int words = 1, space = 0, quote = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\n':
        case '\r':
            return (quote == 1 || words > 2) ? 0 : words;
        case '\t':
        case ' ':
            if (!quote && !space)
                space = 1;
            break;
        case '"':
            quote = !quote;
            break;
        default:
            if (c < 32 || c > 127)
                return 0;
            words += space;
            space = 0;
            break;
        }
    }
    return 0;
}

std::string Whole(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

struct Table {
    int number = 1;
    bool hasFields = false, hasSets = false, hasFormat = false, hasData = false;
    double fields = 0, sets = 0;
    long formatFields = 0;
    std::size_t values = 0;
};

class Parser {
public:
    Parser(const std::string &text, std::size_t fileSize) : m_scanner(text), m_fileSize(fileSize) {}

    void Parse(bool sheetLine) {
        m_scanner.Next();
        if (sheetLine)
            m_scanner.SkipSheetType();
        Scan();
        SkipLineEnds();
        while (Sym() != Symbol::End) {
            switch (Sym()) {
            case Symbol::BeginDataFormat:
                DataFormat();
                break;
            case Symbol::BeginData:
                Data();
                if (Sym() != Symbol::End)
                    NextTable();
                break;
            case Symbol::LineEnd:
                SkipLineEnds();
                break;
            default:
                Header();
            }
        }
        FinishTable();
    }

private:
    Symbol Sym() const { return m_scanner.symbol; }
    void Scan() { m_scanner.Scan(); }
    void SkipLineEnds() {
        while (Sym() == Symbol::LineEnd)
            Scan();
    }
    [[noreturn]] void Fail(const std::string &what) const { m_scanner.Fail(what); }
    [[noreturn]] void FailTable(const std::string &what) const {
        throw Refusal{(m_table.number > 1 ? "table " + std::to_string(m_table.number) + ": " : std::string()) + what};
    }

    bool IsValue() const {
        return Sym() == Symbol::LineEnd || Sym() == Symbol::Ident || Sym() == Symbol::Integer ||
               Sym() == Symbol::Real || Sym() == Symbol::String;
    }

    void Header() {
        while (Sym() != Symbol::End && Sym() != Symbol::BeginDataFormat && Sym() != Symbol::BeginData) {
            switch (Sym()) {
            case Symbol::Keyword:
            case Symbol::DataFormatId:
                Scan();
                if (!IsValue())
                    Fail("\"" + m_scanner.word + "\" where a name belongs");
                Scan();
                break;
            case Symbol::Ident: {
                const std::string key = m_scanner.word;
                const int line = m_scanner.Line();
                Scan();
                if (!IsValue())
                    Fail("\"" + m_scanner.word + "\" where the value of " + key + " belongs");
                if (SameName(key, "NUMBER_OF_FIELDS"))
                    Count("NUMBER_OF_FIELDS", line, m_table.hasFields, m_table.fields);
                else if (SameName(key, "NUMBER_OF_SETS"))
                    Count("NUMBER_OF_SETS", line, m_table.hasSets, m_table.sets);
                // Past the value (or the line end of an empty one).
                Scan();
                break;
            }
            case Symbol::LineEnd:
                break;
            default:
                Fail("\"" + m_scanner.WrittenWord() + "\" where a keyword or a property's name belongs");
            }
            SkipLineEnds();
        }
    }

    // NUMBER_OF_FIELDS or NUMBER_OF_SETS: the reader sizes the table by
    // whichever value it finds when it needs one, so each is given once, as
    // a whole number, and the field count before the data format.
    void Count(const char *name, int line, bool &given, double &count) {
        const std::string where = "line " + std::to_string(line) + ": ";
        if (m_table.hasFormat && std::string(name) == "NUMBER_OF_FIELDS")
            FailTable("NUMBER_OF_FIELDS after the data format of its table; it must come before BEGIN_DATA_FORMAT");
        if (given)
            throw Refusal{where + name + " given twice in one table"};
        if ((Sym() != Symbol::Integer && Sym() != Symbol::Real) || m_scanner.number != std::floor(m_scanner.number))
            throw Refusal{where + name + " is " + (Sym() == Symbol::LineEnd ? "empty" : "\"" + m_scanner.word + "\"") +
                          ", not a whole number"};
        given = true;
        count = m_scanner.number;
    }

    void DataFormat() {
        if (m_table.hasFormat)
            Fail("a second BEGIN_DATA_FORMAT in one table");
        if (!m_table.hasFields)
            FailTable("BEGIN_DATA_FORMAT without a NUMBER_OF_FIELDS before it");
        if (m_table.fields < 1 || m_table.fields > kCgatsMaxCount)
            FailTable("NUMBER_OF_FIELDS is " + Whole(m_table.fields) + "; a table has 1 to " +
                      std::to_string(kCgatsMaxCount) + " fields");
        Scan();
        if (Sym() != Symbol::LineEnd)
            Fail("BEGIN_DATA_FORMAT must end its line");
        SkipLineEnds();
        long names = 0;
        while (Sym() != Symbol::EndDataFormat && Sym() != Symbol::End) {
            if (Sym() != Symbol::Ident)
                Fail("\"" + m_scanner.WrittenWord() + "\" where the name of a field belongs");
            ++names;
            Scan();
            SkipLineEnds();
        }
        if (Sym() != Symbol::EndDataFormat)
            FailTable("BEGIN_DATA_FORMAT without END_DATA_FORMAT");
        Scan();
        SkipLineEnds();
        if (double(names) != m_table.fields)
            FailTable("NUMBER_OF_FIELDS is " + Whole(m_table.fields) + " but the data format names " +
                      std::to_string(names) + " fields");
        m_table.hasFormat = true;
        m_table.formatFields = names;
    }

    void Data() {
        if (!m_table.hasFormat)
            Fail("BEGIN_DATA before the table's data format");
        if (!m_table.hasSets)
            FailTable("BEGIN_DATA without a NUMBER_OF_SETS before it");
        CheckCounts();
        Scan();
        if (Sym() != Symbol::LineEnd)
            Fail("BEGIN_DATA must end its line");
        SkipLineEnds();
        std::size_t values = 0;
        while (Sym() != Symbol::EndData && Sym() != Symbol::End) {
            if (Sym() != Symbol::Ident && Sym() != Symbol::String && Sym() != Symbol::Integer &&
                Sym() != Symbol::Real)
                Fail("\"" + m_scanner.WrittenWord() + "\" where a value belongs");
            ++values;
            Scan();
            SkipLineEnds();
        }
        if (Sym() != Symbol::EndData)
            FailTable("BEGIN_DATA without END_DATA");
        const double rows = std::ceil(double(values) / m_table.fields);
        if (rows != m_table.sets)
            FailTable("NUMBER_OF_SETS is " + Whole(m_table.sets) + " but the data holds " +
                      Whole(rows) + " rows");
        m_table.hasData = true;
        m_table.values = values;
        Scan();
        SkipLineEnds();
    }

    // The counts' limits: what the reader allows, what it can size without
    // overflow, and, one byte a value, what the file can hold.
    void CheckCounts() const {
        const double fields = m_table.hasFields ? m_table.fields : 1.0;
        if (m_table.hasSets && m_table.sets * (fields > 0 ? fields : 1.0) > double(m_fileSize))
            FailTable("NUMBER_OF_SETS is " + Whole(m_table.sets) + ", more rows than the file holds");
        if (m_table.hasSets && m_table.sets > kCgatsMaxCount)
            FailTable("NUMBER_OF_SETS is " + Whole(m_table.sets) + "; a table has at most " +
                      std::to_string(kCgatsMaxCount) + " rows");
        if (m_table.hasFields && (m_table.fields < 1 || m_table.fields > kCgatsMaxCount))
            FailTable("NUMBER_OF_FIELDS is " + Whole(m_table.fields) + "; a table has 1 to " +
                      std::to_string(kCgatsMaxCount) + " fields");
        if (m_table.sets * fields > kCgatsMaxValues)
            FailTable("more than " + Whole(kCgatsMaxValues) + " values in one table");
    }

    void FinishTable() {
        CheckCounts();
        CgatsTableShape shape;
        shape.fields = long(m_table.fields);
        shape.sets = long(m_table.sets);
        shape.formatFields = m_table.formatFields;
        shape.values = m_table.values;
        m_shape.push_back(shape);
    }

public:
    const std::vector<CgatsTableShape> &Shape() const { return m_shape; }

private:

    void NextTable() {
        FinishTable();
        if (m_table.number >= kCgatsMaxTables)
            Fail("more than " + std::to_string(kCgatsMaxTables) + " tables in one file");
        const int number = m_table.number + 1;
        m_table = Table();
        m_table.number = number;
        // A word alone on its line, or a quoted text, right after a table's
        // data is the next table's sheet type.
        if (Sym() == Symbol::Ident) {
            while (IsSeparator(m_scanner.ch))
                m_scanner.Next();
            if (m_scanner.ch == '\n' || m_scanner.ch == '\r')
                Scan();
        } else if (Sym() == Symbol::String) {
            Scan();
        }
    }

    Scanner m_scanner;
    std::size_t m_fileSize;
    Table m_table;
    std::vector<CgatsTableShape> m_shape;
};

} // namespace

bool CheckCgatsStructure(const std::string &text, std::string &problem, std::vector<CgatsTableShape> *shape) {
    problem.clear();
    if (shape)
        shape->clear();
    if (text.size() > kCgatsMaxBytes) {
        problem = std::to_string(text.size()) + " bytes, more than the " + std::to_string(kCgatsMaxBytes >> 20) +
                  " MiB a measurement file may have";
        return false;
    }
    const int words = FirstLineWords(text);
    if (words == 0)
        return true; // not CGATS to the reader, which refuses it unread
    // The reader stops at the first NUL byte.
    const std::string read = text.substr(0, text.find('\0'));
    try {
        Parser parser(read, text.size());
        parser.Parse(words == 1);
        if (shape)
            *shape = parser.Shape();
    } catch (const Refusal &refusal) {
        problem = refusal.message;
        return false;
    }
    return true;
}

} // namespace tintara::measure
