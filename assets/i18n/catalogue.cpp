/*
 * Builds a catalogue's resource path without checking that it exists.
 */
#include "assets/i18n/catalogue.h"

namespace qb {

QString cataloguePath(const QString& language)
{
    return QStringLiteral(":/i18n/quillbarrow_%1.qm").arg(language);
}

} // namespace qb
