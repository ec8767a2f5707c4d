/*
 * Keeps the lines of a text file and turns them, under the current settings, into a state, a
 * sampled response and table rows. The constructor reads the lines once; each setter stores its
 * choice, runs parse over the kept lines and only then emits resultChanged, so a listener finds
 * state, result and model already updated.
 */
#include "ui/plots/textfilecurveimporter.h"

#include "ui/plots/stringtablemodel.h"

#include <boost/math/constants/constants.hpp>

TextFileCurveImporter::TextFileCurveImporter(const QString &path, QObject *parent)
    : QObject(parent), m_model(new StringTableModel(this))
{
    const int read = Ost::readTextCurveFile(path, &m_lines);
    // TextCurveNotInitialised means here that reading succeeded. Any other value becomes the
    // state, and the model stays empty.
    if (read != Ost::TextCurveNotInitialised) {
        m_state = read;
        return;
    }
    // Construction emits nothing: the footer reaches the dialog with its first parse.
    const QSignalBlocker quiet(this);
    parse();
}

TextFileCurveImporter::~TextFileCurveImporter() = default;

QString TextFileCurveImporter::errorString() const
{
    switch (m_state) {
    case Ost::TextCurveNotInitialised:
        return tr("Not initialized!");
    case Ost::TextCurveOpenFailed:
        return tr("File open failed.");
    case Ost::TextCurveReadFailed:
        return tr("File read failed.");
    default:
        return QString();
    }
}

Ost::FrequencyGrid TextFileCurveImporter::sampleGrid() const
{
    if (m_state == Ost::TextCurveReady)
        return m_result.grid;
    // 8193 bins lie 8192 steps apart, so the placeholder step of -π/8192 adds up to -π. Callers
    // can tell it from a real grid by the negative rate.
    return Ost::FrequencyGrid{-1.0, 8193, -boost::math::double_constants::pi / 8192.0, 0.0};
}

void TextFileCurveImporter::setHeaderLines(int n)
{
    m_settings.headerLines = n;
    parse();
    // qMax matters for a negative n: mid() takes a length of -1 as "up to the end" and would
    // report the whole file as header.
    Q_EMIT headerChanged(QStringList(m_lines.mid(0, qMax(0, n))).join(QLatin1Char('\n')));
    Q_EMIT resultChanged();
}

void TextFileCurveImporter::setColumnLayout(int layout)
{
    m_settings.columnLayout = layout;
    m_model->setColumnLayout(layout);
    parse();
    Q_EMIT resultChanged();
}

void TextFileCurveImporter::setIgnoreFooter(bool ignore)
{
    m_settings.ignoreFooter = ignore;
    parse();
    Q_EMIT resultChanged();
}

void TextFileCurveImporter::setSeparator(const QRegularExpression &separator)
{
    m_settings.separator = separator;
    parse();
    Q_EMIT resultChanged();
}

void TextFileCurveImporter::setLocale(const QLocale &locale)
{
    m_settings.locale = locale;
    parse();
    Q_EMIT resultChanged();
}

void TextFileCurveImporter::parse()
{
    // A file that was not read stays in its read state.
    if (m_lines.size() < 2)
        return;
    Ost::TextCurveParse p = Ost::parseTextCurve(m_lines, m_settings);
    m_state = p.state;
    m_result = std::move(p.result);
    // The rows are handed over in every state, so the table also shows what was parsed when the
    // result is not ready.
    m_model->setRows(p.rows);
    // The footer is reported only once the walk reached the end (or its end), as the table's rows are.
    if (p.state != Ost::TextCurveColumnsMissing && p.state != Ost::TextCurveNotANumber)
        Q_EMIT footerChanged(p.footer);
}
