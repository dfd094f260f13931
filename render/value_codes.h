// Value-code resources of the job header: the trust, fill-data and protection
// resources and the "noValCodePass" line, as PJL resource writes.
#pragma once
#include "pdev.h"

// The value-code part of the job header on models with value codes, in its
// order and under its conditions (nothing for a job printed to a file).
void WriteValueCodes(PDEV *pdev);

void WriteValCodeTrust(PDEV *pdev);
void WriteValCodeFillData(PDEV *pdev);
void WriteValCodeProtect(PDEV *pdev);
void WriteNoValCodePass(PDEV *pdev);

// Reads a decimal number of at most length bytes into a 16-bit value (it
// wraps above 65535); stops at the first non-digit. Returns the digits read.
INT ParseDecimal(const char *text, size_t length, WORD *value);
// As ParseDecimal, then converts the value to 600-dpi dots by the unit code
// (1: 0.1 mm, 2: 0.01 inch, other: dots) and gives the length of the
// converted value in decimal.
INT ParseDimension(const char *text, size_t length, INT *value, INT unit, INT *printedLength);
