#include "recordingcsv.h"

#include "recordingcsvformat.h"
#include "regularfile.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Narrows the view at both ends without copying; a text of blanks gives an empty view. nextLine()
// cuts at '\n' alone, so this is also what takes off the '\r' of a CR LF line end.
QByteArrayView trim(QByteArrayView v)
{
    qsizetype from = 0, to = v.size();
    while (from < to && isBlank(v[from]))
        ++from;
    while (to > from && isBlank(v[to - 1]))
        --to;
    return v.sliced(from, to - from);
}

// `word` must already be in lower case: only the letters of `v` are folded, and only the ASCII
// ones.
bool equalsLower(QByteArrayView v, const char *word)
{
    const qsizetype n = qsizetype(std::strlen(word));
    if (v.size() != n)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        char c = v[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// Text that reads as a number (digits, sign, point, exponent) or as
// infinity or NaN: a cell that fails to convert although it reads so
// (1e999) holds a number nothing can show.
bool numberText(QByteArrayView c)
{
    const QByteArrayView bare = !c.isEmpty() && (c[0] == '-' || c[0] == '+') ? c.sliced(1) : c;
    if (equalsLower(bare, "inf") || equalsLower(bare, "infinity") || equalsLower(bare, "nan"))
        return true;
    if (c.isEmpty())
        return false;
    // Looks at the characters and not at their order, so "1.2.3" or a lone "-" passes as well,
    // while "12abc" does not.
    for (char ch : c) {
        if (!(ch >= '0' && ch <= '9') && ch != '.' && ch != '-' && ch != '+' && ch != 'e' && ch != 'E')
            return false;
    }
    return true;
}

} // namespace

// True only when new bytes arrived. False means either the end (m_eof set) or a read error
// (m_error set), and nextLine() tells the two apart by m_error.
bool RecordingCsv::fill()
{
    // The unread tail moves to the front and m_blockStart grows by what was dropped, so position()
    // stays the same. nextLine() asks for more with at most 64 KiB unread, which keeps the block
    // within 320 KiB.
    if (m_at > 0) {
        m_block.remove(0, m_at);
        m_blockStart += m_at;
        m_at = 0;
    }
    const qsizetype kept = m_block.size();
    m_block.resize(kept + kBlockBytes);
    const qint64 n = m_file.read(m_block.data() + kept, kBlockBytes);
    if (n < 0) {
        m_block.resize(kept);
        m_error = QStringLiteral("%1: %2").arg(m_path, m_file.errorString());
        return false;
    }
    // A short read is not the end; only a read of zero bytes is. The block shrinks to what really
    // arrived, so the unfilled rest is never searched for lines.
    m_block.resize(kept + qsizetype(n));
    if (n == 0)
        m_eof = true;
    return n > 0;
}

bool RecordingCsv::nextLine(QByteArrayView &line)
{
    for (;;) {
        const char *begin = m_block.constData() + m_at;
        const qsizetype left = m_block.size() - m_at;
        const void *nl = left > 0 ? std::memchr(begin, '\n', size_t(left)) : nullptr;
        if (nl) {
            const qsizetype length = static_cast<const char *>(nl) - begin;
            ++m_line;
            // The limit counts the line end: 65535 bytes and a '\n' pass, one byte more is
            // refused.
            if (length + 1 > kMaxLineBytes) {
                m_error = QStringLiteral("%1: line %2 is longer than %3 bytes").arg(m_path).arg(m_line).arg(kMaxLineBytes);
                return false;
            }
            line = QByteArrayView(begin, length);
            m_at += length + 1;
            return true;
        }
        // Without this check a file that has no line end would be buffered whole, one more block
        // on each turn of the loop.
        if (left > kMaxLineBytes) {
            ++m_line;
            m_error = QStringLiteral("%1: line %2 is longer than %3 bytes").arg(m_path).arg(m_line).arg(kMaxLineBytes);
            return false;
        }
        if (m_eof || !fill()) {
            // The error comes before the leftover bytes: after a failed read they may be half a
            // row and must not be handed out as the last line.
            if (!m_error.isEmpty())
                return false;
            if (m_block.size() - m_at == 0)
                return false;
            // The last line, without a line end.
            ++m_line;
            line = QByteArrayView(m_block.constData() + m_at, m_block.size() - m_at);
            m_at = m_block.size();
            return true;
        }
    }
}

bool RecordingCsv::open(const QString &path, QString *error)
{
    close();
    m_path = path;
    if (!RegularFile::openForReading(m_file, path, 0, error))
        return false;
    m_size = m_file.size();
    QByteArrayView header;
    if (!nextLine(header) || trim(header).isEmpty()) {
        // The message is built before close(), which clears m_error. close() clears m_path too, so
        // it is set again for path() to name the file that was refused.
        setError(error, m_error.isEmpty() ? QStringLiteral("%1: empty file, no header line").arg(path) : m_error);
        close();
        m_path = path;
        return false;
    }
    // The names are copied because the header view points into the block. Their number is what
    // next() holds every row to.
    for (const QByteArray &c : trim(header).toByteArray().split(','))
        m_columns << QString::fromUtf8(c.trimmed());
    m_timeColumn = int(m_columns.indexOf(QString(RecordingCsvFormat::kTime)));
    if (m_timeColumn < 0) {
        setError(error, QStringLiteral("%1: not a recording: the header has no time_s column").arg(path));
        close();
        m_path = path;
        return false;
    }
    // Taken from the buffer and not from m_file, which has already read ahead of the header by up
    // to a block.
    m_dataStart = position();
    return true;
}

void RecordingCsv::close()
{
    m_file.close();
    m_path.clear();
    m_columns.clear();
    m_timeColumn = -1;
    m_dataStart = 0;
    m_size = 0;
    m_line = 0;
    m_error.clear();
    m_block.clear();
    m_at = 0;
    m_blockStart = 0;
    m_eof = false;
}

int RecordingCsv::column(QStringView name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i) == name)
            return i;
    }
    return -1;
}

int RecordingCsv::column(QLatin1StringView name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i) == name)
            return i;
    }
    return -1;
}

bool RecordingCsv::rewind(QString *error)
{
    m_error.clear();
    if (!m_file.isOpen() || !m_file.seek(m_dataStart)) {
        setError(error, QStringLiteral("%1: %2").arg(m_path, m_file.isOpen() ? m_file.errorString() : QStringLiteral("not open")));
        return false;
    }
    m_block.clear();
    m_at = 0;
    m_blockStart = m_dataStart;
    m_eof = false;
    m_line = 1;
    return true;
}

bool RecordingCsv::next(QVector<QByteArrayView> &cells, const QVector<int> &wanted)
{
    QByteArrayView raw;
    const qsizetype columns = m_columns.size();
    while (nextLine(raw)) {
        const QByteArrayView line = trim(raw);
        if (line.isEmpty())
            continue;
        // Cut at every comma once; only the wanted cells are handed on.
        m_scratch.resize(columns);
        qsizetype count = 0, from = 0;
        const char *data = line.data();
        const qsizetype size = line.size();
        for (;;) {
            // Every comma separates, quoted or not. "1,,3" gives "1", an empty cell and "3"; a
            // comma at the end of the line gives a last empty cell.
            const void *comma = std::memchr(data + from, ',', size_t(size - from));
            const qsizetype end = comma ? static_cast<const char *>(comma) - data : size;
            // Cells past the header's width are not stored but still counted, so the message below
            // gives the row's real number.
            if (count < columns)
                m_scratch[count] = QByteArrayView(data + from, end - from);
            ++count;
            if (!comma)
                break;
            from = end + 1;
        }
        if (count != columns) {
            m_error = QStringLiteral("%1: line %2 has %3 cells, the header %4").arg(m_path).arg(m_line).arg(count).arg(columns);
            return false;
        }
        cells.resize(wanted.size());
        for (qsizetype k = 0; k < wanted.size(); ++k) {
            const int c = wanted.at(k);
            cells[k] = c >= 0 && c < columns ? trim(m_scratch.at(c)) : QByteArrayView();
        }
        return true;
    }
    return false;
}

// The copies stay valid after the next row is read, at the cost of an allocation for each cell
// that holds text.
bool RecordingCsv::next(QList<QByteArray> &cells, const QVector<int> &wanted)
{
    QVector<QByteArrayView> views;
    if (!next(views, wanted))
        return false;
    cells.resize(views.size());
    for (qsizetype k = 0; k < views.size(); ++k)
        cells[k] = views.at(k).toByteArray();
    return true;
}

// Writes `v` only when it returns Cell::Value. "12.5" is a Value, "1e999" and "inf" are NotFinite,
// "12abc" is Blank.
RecordingCsv::Cell RecordingCsv::readCell(QByteArrayView raw, double &v)
{
    const QByteArrayView cell = trim(raw);
    if (cell.isEmpty())
        return Cell::Blank;
    if (cell == QByteArrayView(RecordingCsvFormat::kGas.data(), RecordingCsvFormat::kGas.size())) {
        v = 1;
        return Cell::Value;
    }
    if (cell == QByteArrayView(RecordingCsvFormat::kPetrol.data(), RecordingCsvFormat::kPetrol.size())) {
        v = 0;
        return Cell::Value;
    }
    const char *first = cell.data();
    const char *last = first + cell.size();
    // std::from_chars takes no leading plus, so one is skipped here, but not before a second sign:
    // "+-5" must not read as -5.
    if (*first == '+' && cell.size() > 1 && first[1] != '-' && first[1] != '+')
        ++first;
    double parsed = 0;
    const auto [end, ec] = std::from_chars(first, last, parsed);
    // The whole cell has to be consumed, otherwise "12abc" would count as 12.
    if (ec == std::errc() && end == last) {
        if (std::isfinite(parsed)) {
            v = parsed;
            return Cell::Value;
        }
        return Cell::NotFinite;
    }
    if (numberText(cell))
        return Cell::NotFinite;
    return Cell::Blank; // text: no value
}

std::optional<double> RecordingCsv::number(QByteArrayView cell)
{
    double v = 0;
    // readCell() turns the fuel words into 1 and 0; here they are text, so they are left out by
    // name.
    if (readCell(cell, v) == Cell::Value && cell.trimmed() != "gas" && cell.trimmed() != "petrol")
        return v;
    return std::nullopt;
}
