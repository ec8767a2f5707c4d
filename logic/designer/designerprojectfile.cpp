/*
 * Recognises designer projects by the text after the last dot, ignoring case.
 */
#include "logic/designer/designerprojectfile.h"

#include <QFileInfo>

namespace Tav {

bool isDesignerProjectFileName(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("kyrp"), Qt::CaseInsensitive) == 0;
}

} // namespace Tav
