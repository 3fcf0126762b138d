#pragma once

#include <QImage>

// The launcher icon drawn at `size` × `size` pixels, with line widths fitted to the size so the small
// versions stay crisp.
QImage draw_icon(int size);

// The backdrop: a night landscape in navy and cyan (stars, a ringed planet, layered mountain ridges
// over a glowing horizon, a perspective grid on the plain). The same picture on every run.
QImage draw_background(int width, int height);
