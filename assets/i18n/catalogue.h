#pragma once

// The compiled catalogues that the app carries as resources.

#include <QString>

namespace qb {

// The resource path of the catalogue of `language` ("de" or "en"), ":/i18n/quillbarrow_en.qm".
QString cataloguePath(const QString& language);

} // namespace qb
