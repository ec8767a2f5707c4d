/*
 * Reads the file in the constructor and afterwards works only on the kept text. A parse replaces
 * the tokens, the status and the filter before it signals, so a listener finds all three in
 * agreement.
 */
#include "ui/editing/textfilefirimporter.h"

#include "core/dsp/firfilter.h"
#include "core/dsp/textfirparse.h"

#include <QStringListModel>

namespace Tav {

TextFileFirImporter::TextFileFirImporter(const QString &path, const Ost::FrequencyGrid &grid, QObject *parent)
    : QObject(parent), m_model(new QStringListModel(this)), m_grid(grid)
{
    const int read = Ost::readTextFirFile(path, &m_text);
    // Not initialised is the good answer here: the text is read and still to be parsed. Other
    // values are kept as the final status.
    if (read != Ost::TextFirNotInitialised) {
        m_status = static_cast<Status>(read);
        return;
    }
    parse();
}

TextFileFirImporter::~TextFileFirImporter() = default;

QString TextFileFirImporter::errorString() const
{
    switch (m_status) {
    case Init:
        return QStringLiteral("Not initialized!");
    case FileOpenFailed:
        return QStringLiteral("File open failed.");
    case FileReadFailed:
        return QStringLiteral("File read failed.");
    default:
        return QString();
    }
}

void TextFileFirImporter::setSeparator(QChar separator)
{
    m_separator = separator;
    parse();
}

void TextFileFirImporter::setLocale(const QLocale &locale)
{
    m_locale = locale;
    parse();
}

void TextFileFirImporter::parse()
{
    // A file that was never read has nothing to parse again.
    if (m_status != Init && !isFileRead())
        return;
    m_fir.reset();
    Ost::TextFirParse p = Ost::parseTextFir(m_text, m_separator, m_locale);
    // The tokens are published even if they are no numbers, so the user can see what the separator
    // made of the text.
    m_model->setStringList(p.tokens);
    m_status = static_cast<Status>(p.state);
    if (hasResult())
        m_fir = Ost::FirFilter::fromTaps(p.taps, m_grid, true);
    Q_EMIT resultChanged();
}

} // namespace Tav
