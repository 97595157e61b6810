locals {
  a = -!x.*.y[*].z[0] ? a || b && c == d != e > f >= g < h <= i + j - k * l / m % n : o
}
