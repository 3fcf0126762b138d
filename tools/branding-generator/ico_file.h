#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// A Windows icon file holding `images` (each at most 256 × 256), every image stored as PNG, which
// the format accepts for all sizes.
QByteArray ico_file(const QList<QImage>& images);
