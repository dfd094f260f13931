// Point arithmetic on y^2 = x^3 + a x + b over a prime field and scalar
// multiplication. Coordinates are Jacobian (x = X/Z^2, y = Y/Z^3) and held in
// Montgomery form; every product is a Montgomery product.
#include "ec_point.h"

#include <initializer_list>

#include "codes.h"
#include "memory.h"
#include "modular.h"

namespace qxcrypto {
namespace {

// Internal signal rather than a failure: EcSetup, EcTableLayout and EcMulWindowed return it, and
// EcScalarMultiply answers it by starting over with the binary method.
constexpr int32_t kTableUnusable = 1;
constexpr int32_t kHolderInUse = 2;

// Multiples of the group base held in a table, by window width.
constexpr uint8_t kMultiples2[] = {1, 3};
// Each digit from 1 to 2^(w-1) is either listed here or is twice a listed value: with w = 4, 2, 6
// and 8 come from 1, 3 and 4. Neighbouring values differ by 1 or 2, which EcPrecomputeTable relies
// on when it derives each entry from the one before.
constexpr uint8_t kMultiples4[] = {1, 3, 4, 5, 7};
constexpr uint8_t kMultiples5[] = {1, 3, 4, 5, 7, 9, 11, 12, 13, 15, 16};
constexpr uint8_t kMultiples6[] = {1, 3, 4, 5, 7, 9, 11, 12, 13, 15, 16, 17, 19, 20, 21, 23, 25, 27, 28, 29, 31};

struct Multiples {
  const uint8_t *values;
  uint32_t count;
};

// The default branch stands for width 6; LayoutFor and EcWindowWidth yield no widths beyond 2, 4,
// 5 and 6.
Multiples MultiplesFor(uint32_t w) {
  switch (w) {
  case 2: return {kMultiples2, 2};
  case 4: return {kMultiples4, 5};
  case 5: return {kMultiples5, 11};
  default: return {kMultiples6, 21};
  }
}

// Rounds up to whole bytes, so a 521-bit field takes 66 bytes per coordinate.
uint32_t FieldBytes(const EcCurve *curve) { return (curve->fieldBits + 7) / 8; }

// Recognises zero only in its one-word form; a zero carried with a greater length would not match.
bool IsZero(const MpInt *a) { return a->length == 1 && a->words[0] == 0; }

// Zero bytes count as all zero. EcScalarMultiply thereby treats an empty scalar as zero, and
// EcChooseDoubling can pass aLength - 1 for a one-byte a.
bool AllZero(const uint8_t *bytes, uint32_t count) {
  uint8_t any = 0;
  for (uint32_t i = 0; i < count; ++i) any |= bytes[i];
  return any == 0;
}

// Exchanges the records by value, so the pointers in EcScratch keep naming the same slots while
// the contents move.
void Swap(MpInt *x, MpInt *y) {
  const MpInt held = *x;
  *x = *y;
  *y = held;
}

// Field operations on Montgomery forms; the result may be an operand.
struct Field {
  EcScratch *s;
  const PrimeFieldMethodTable *m;

  // The product is formed in s->product and then swapped into r, which is why r may be x or y. On
  // failure r keeps its old value. On success s->product holds what r held before, so nothing may
  // be kept there between calls.
  int32_t Mul(const MpInt *x, const MpInt *y, MpInt *r) {
    const int32_t rc = m->montMul(y, x, s->p, s->mPrime, s->product);
    if (rc == kOk) Swap(s->product, r);
    return rc;
  }
  int32_t Sqr(const MpInt *x, MpInt *r) {
    const int32_t rc = m->montSqr(x, s->p, s->mPrime, s->product);
    if (rc == kOk) Swap(s->product, r);
    return rc;
  }
  int32_t Add(const MpInt *x, const MpInt *y, MpInt *r) {
    const int32_t rc = m->modAdd(x, y, s->p, s->product);
    if (rc == kOk) Swap(s->product, r);
    return rc;
  }
  int32_t Sub(const MpInt *x, const MpInt *y, MpInt *r) {
    const int32_t rc = m->modSub(x, y, s->p, s->product);
    if (rc == kOk) Swap(s->product, r);
    return rc;
  }
  // r := -y mod p (0 stays 0).
  int32_t Negate(const MpInt *y, MpInt *r) {
    // Zero is handled apart because p - 0 would give p, which is not reduced and which IsZero
    // would not recognise as zero.
    if (IsZero(y)) return MpSetWord(0, r);
    return m->sub(s->p, y, r);
  }
};

// Doubling terms M of the point (X, Y, Z); they use t[4] and t[5].
// 3 X^2 + a Z^4, a in Montgomery form, or 3 X^2 + Z^4 when a is NULL.
int32_t ThreeXSquaredPlusZ4(EcScratch *s, const MpInt *X, const MpInt *Z, const MpInt *a, MpInt *M,
                            const PrimeFieldMethodTable *m) {
  Field f{s, m};
  MpInt *u = s->t[4], *v = s->t[5];
  int32_t rc = f.Sqr(X, u);
  if (rc == kOk) rc = f.Add(u, u, v);
  if (rc == kOk) rc = f.Add(v, u, u);   // 3 X^2
  if (rc == kOk) rc = f.Sqr(Z, v);
  if (rc == kOk) rc = f.Sqr(v, v);      // Z^4
  // With a NULL the factor is one and the product is left out; v then already holds the whole
  // second term.
  if (rc == kOk && a) rc = f.Mul(a, v, v);
  if (rc == kOk) rc = f.Add(u, v, M);
  return rc;
}

// Reads s->a, which EcSetup fills only when the generic kind was chosen.
int32_t TermGeneric(EcScratch *s, const MpInt *X, const MpInt *Z, MpInt *M, const PrimeFieldMethodTable *m) {
  return ThreeXSquaredPlusZ4(s, X, Z, s->a, M, m);
}

int32_t TermOne(EcScratch *s, const MpInt *X, const MpInt *Z, MpInt *M, const PrimeFieldMethodTable *m) {
  return ThreeXSquaredPlusZ4(s, X, Z, nullptr, M, m);
}

// With a = 0 the Z^4 term vanishes, so Z is not needed at all.
int32_t TermZero(EcScratch *s, const MpInt *X, const MpInt *, MpInt *M, const PrimeFieldMethodTable *m) {
  Field f{s, m};
  MpInt *u = s->t[4], *v = s->t[5];
  int32_t rc = f.Sqr(X, u);
  if (rc == kOk) rc = f.Add(u, u, v);
  if (rc == kOk) rc = f.Add(v, u, M);
  return rc;
}

// With a = -3 the term factors: 3 X^2 - 3 Z^4 = 3 (X - Z^2)(X + Z^2). That takes one squaring and
// one product instead of three squarings and a product.
int32_t TermMinus3(EcScratch *s, const MpInt *X, const MpInt *Z, MpInt *M, const PrimeFieldMethodTable *m) {
  Field f{s, m};
  MpInt *u = s->t[4], *v = s->t[5];
  int32_t rc = f.Sqr(Z, u);
  // The difference must come first, because the next step overwrites Z^2 in u with the sum.
  if (rc == kOk) rc = f.Sub(X, u, v);   // X - Z^2
  if (rc == kOk) rc = f.Add(X, u, u);   // X + Z^2
  if (rc == kOk) rc = f.Mul(v, u, u);
  if (rc == kOk) rc = f.Add(u, u, v);
  if (rc == kOk) rc = f.Add(v, u, M);
  return rc;
}

// Loads fb big-endian bytes into r.
int32_t Load(const PrimeFieldMethodTable *m, const uint8_t *bytes, uint32_t fb, MpInt *r) {
  return m->fromBytes(bytes, fb, r);
}

// Writes x right-aligned into fb bytes.
int32_t Store(const MpInt *x, uint32_t fb, uint8_t *out) {
  uint32_t written = 0;
  return MpToBytesFixed(x, fb, fb, &written, out);
}

// Whether the ordinary affine (x, y) satisfies y^2 = x^3 + a x + b mod p.
int32_t OnCurve(EcScratch *s, const PrimeFieldMethodTable *m, const EcCurve *curve, const MpInt *x, const MpInt *y,
                bool *on) {
  // Works on ordinary values with modMul, not on Montgomery forms, so it has to run before EcSetup
  // converts the point. The right side is built as (x^2 + a) x + b, and t[0] to t[3] are
  // overwritten.
  MpInt *l = s->t[0], *r = s->t[1], *c = s->t[2], *u = s->t[3];
  int32_t rc = m->modMul(y, y, s->p, l);
  if (rc == kOk) rc = m->modMul(x, x, s->p, u);
  if (rc == kOk) rc = m->fromBytes(curve->a.data, curve->a.length, c);
  if (rc == kOk) rc = m->modAdd(u, c, s->p, r);      // x^2 + a
  if (rc == kOk) rc = m->modMul(r, x, s->p, u);      // x^3 + a x
  if (rc == kOk) rc = m->fromBytes(curve->b.data, curve->b.length, c);
  if (rc == kOk) rc = m->modAdd(u, c, s->p, r);
  if (rc == kOk) *on = m->compare(l, r) == 0;
  return rc;
}

// Montgomery forms of the affine point at the start of bytes into (x, y).
int32_t LoadPoint(EcScratch *s, const PrimeFieldMethodTable *m, const uint8_t *bytes, MpInt *x, MpInt *y) {
  // bytes begins at x, without a format byte, so callers holding an encoded point pass the address
  // after it. t[0] carries the ordinary value and must not be x or y.
  int32_t rc = Load(m, bytes, s->fb, s->t[0]);
  if (rc == kOk) rc = m->montToForm(s->t[0], s->p, x);
  if (rc == kOk) rc = Load(m, bytes + s->fb, s->fb, s->t[0]);
  if (rc == kOk) rc = m->montToForm(s->t[0], s->p, y);
  return rc;
}

// Writes the numbers in whatever form they are in: table entries are stored in Montgomery form,
// results and the working base of EcPrecomputeTable in ordinary form.
int32_t StorePoint(const MpInt *x, const MpInt *y, uint32_t fb, uint8_t *out) {
  const int32_t rc = Store(x, fb, out);
  return rc != kOk ? rc : Store(y, fb, out + fb);
}

// The header byte is 2^w, as EcPrecomputeTable writes it. Width 3, which would be 8, is not
// accepted.
bool LayoutFor(uint32_t header, uint32_t *w) {
  switch (header) {
  case 4: *w = 2; return true;
  case 16: *w = 4; return true;
  case 32: *w = 5; return true;
  case 64: *w = 6; return true;
  default: return false;
  }
}

// For 256 field bits and w = 5: c = 11, d = 52 (256/5 rounded up), pointBytes = 64, and total = 64
// + 1 + 11 * 64 * 52 = 36673. The leading 2 fb is the last base, the 1 is the header byte.
void FillLayout(const EcCurve *curve, uint32_t w, EcTableShape *layout) {
  const uint32_t fb = FieldBytes(curve);
  layout->w = w;
  layout->c = MultiplesFor(w).count;
  layout->d = (curve->fieldBits + w - 1) / w;
  layout->pointBytes = 2 * fb;
  layout->total = 2 * fb + 1 + layout->c * 2 * fb * layout->d;
}

// Entry index of a multiple in the table's list, -1 when absent.
int32_t EntryOf(uint32_t w, uint32_t v) {
  const Multiples list = MultiplesFor(w);
  for (uint32_t i = 0; i < list.count; ++i)
    if (list.values[i] == v) return int32_t(i);
  return -1;
}

} // namespace

// ------------------------------------------------------------ scratch

int32_t EcScratchCreate(EcScratch **holder, const PrimeFieldMethodTable *methods) {
  // An occupied holder is refused, since overwriting it would lose the only pointer to the earlier
  // state.
  if (*holder) return kHolderInUse;
  auto *s = static_cast<EcScratch *>(MemAlloc(sizeof(EcScratch)));
  if (!s) return kMethodNoMemory;
  *s = EcScratch{};
  for (MpInt &v : s->ints) methods->init(&v);
  MpInt *next = s->ints;
  // The list hands out the 21 elements of ints one by one. A new integer field needs a place here
  // and a larger array, or next runs past the end.
  for (MpInt **field : {&s->k, &s->h, &s->p, &s->Px, &s->Py, &s->Pz, &s->Nx, &s->Ny, &s->Nz, &s->Qx, &s->Qy, &s->Qz,
                        &s->a, &s->t[0], &s->t[1], &s->t[2], &s->t[3], &s->t[4], &s->t[5], &s->one, &s->product})
    *field = next++;
  *holder = s;
  return kOk;
}

void EcScratchDestroy(EcScratch **holder, const PrimeFieldMethodTable *methods) {
  EcScratch *s = *holder;
  if (!s) return;
  // The integers lie inside the record, so they are released before it; the record is then wiped
  // because it held the scalar's working values.
  for (MpInt &v : s->ints) methods->free(&v);
  MemWipeFree(s, sizeof(EcScratch));
  *holder = nullptr;
}

// ------------------------------------------------------------ set-up

int32_t EcChooseDoubling(const uint8_t *a, uint32_t aLength, const uint8_t *p, uint32_t pLength, int32_t *kind,
                         EcDoublingTerm *term) {
  *kind = kEcDoublingGeneric;
  *term = TermGeneric;
  // An empty a leaves the generic term in place, as does each later early return that finds no
  // special form.
  if (aLength == 0) return kOk;
  // Leading zero bytes are ignored here, so 0 and 1 are found at whatever length they are encoded.
  if (AllZero(a, aLength - 1) && a[aLength - 1] <= 1) {
    *kind = a[aLength - 1] == 0 ? kEcDoublingZero : kEcDoublingOne;
    *term = a[aLength - 1] == 0 ? TermZero : TermOne;
    return kOk;
  }
  // The comparison below pairs bytes by position and needs equal lengths. A value p - 3 encoded at
  // another length takes the generic term, which gives the same result with more products.
  if (aLength != pLength || pLength == 0) return kOk;
  // a = p - 3, compared byte by byte from the end with the borrow of p - 3.
  uint32_t borrow = 3;
  // Example with p = 01 01 (257): the last byte gives 1 - 3 = -2, digit FE and borrow 1; the first
  // gives 1 - 1 = 0. So a = 00 FE (254) matches.
  for (uint32_t i = pLength; i-- > 0;) {
    const int32_t d = int32_t(p[i]) - int32_t(borrow);
    const uint8_t digit = uint8_t(d);
    borrow = d < 0 ? 1 : 0;
    if (digit != a[i]) return kOk;
  }
  // A borrow left over means p is below 3, so the digits that matched are not p - 3.
  if (borrow) return kOk;
  *kind = kEcDoublingMinus3;
  *term = TermMinus3;
  return kOk;
}

// The order matters: p comes first, then mPrime, then the Montgomery form of one, and only then
// the point, which is checked as ordinary numbers before it is converted. k may be NULL, as when a
// table is built; s->k is then left alone.
int32_t EcSetup(EcScratch *s, const PrimeFieldMethodTable *m, const EcCurve *curve, const EcBytes *k,
                const EcBytes *point, const EcBytes *table) {
  Field f{s, m};
  s->fb = FieldBytes(curve);
  const uint32_t fb = s->fb;
  int32_t rc = m->fromBytes(curve->field.data, curve->field.length, s->p);
  if (rc == kOk && k) rc = m->fromBytes(k->data, k->length, s->k);
  if (rc == kOk) rc = m->montFactor(s->p, &s->mPrime);
  // The Montgomery form of 1 is R mod p. It serves as the Z coordinate wherever an affine point
  // enters the Jacobian formulas.
  if (rc == kOk) rc = MpSetWord(1, s->t[0]);
  if (rc == kOk) rc = m->montToForm(s->t[0], s->p, s->one);
  if (rc != kOk) return rc;
  // The point is a peer's: coordinates below p and on the curve.
  if (!point || point->length != 2 * fb + 1) return kMethodBadData;
  MpInt *x = s->Px, *y = s->Py;
  rc = Load(m, point->data + 1, fb, x);
  if (rc == kOk) rc = Load(m, point->data + 1 + fb, fb, y);
  if (rc != kOk) return rc;
  if (m->compare(x, s->p) >= 0 || m->compare(y, s->p) >= 0) return kMethodBadData;
  bool on = false;
  rc = OnCurve(s, m, curve, x, y, &on);
  if (rc != kOk) return rc;
  if (!on) return kMethodBadData;
  // Reads the bytes again, replacing the ordinary values in Px and Py, needed only for the checks,
  // with Montgomery forms.
  rc = LoadPoint(s, m, point->data + 1, s->Px, s->Py);
  if (rc == kOk) rc = m->copy(s->one, s->Pz);
  // N becomes -P, with the same x and the opposite y, so that EcMulBinary can subtract P by an
  // addition.
  if (rc == kOk) rc = m->copy(s->Px, s->Nx);
  if (rc == kOk) rc = f.Negate(s->Py, s->Ny);
  if (rc == kOk) rc = m->copy(s->one, s->Nz);
  if (rc != kOk) return rc;
  if (table) {
    // The first point after the header byte must be P.
    if (!table->data || table->length < 1 + 2 * fb) return kTableUnusable;
    rc = Load(m, table->data + 1, fb, s->t[0]);
    if (rc == kOk) rc = Load(m, table->data + 1 + fb, fb, s->t[1]);
    if (rc != kOk) return rc;
    // Table entries are stored in Montgomery form, so they compare directly with Px and Py. A
    // table made for another base is caught here.
    if (m->compare(s->t[0], s->Px) != 0 || m->compare(s->t[1], s->Py) != 0) return kTableUnusable;
  }
  int32_t kind = 0;
  m->chooseDoubling(curve->a.data, curve->a.length, curve->field.data, curve->field.length, &kind,
                    &s->doublingTerm);
  // Only TermGeneric reads s->a; the other terms have the coefficient built in.
  if (kind == kEcDoublingGeneric) {
    rc = m->fromBytes(curve->a.data, curve->a.length, s->t[0]);
    if (rc == kOk) rc = m->montToForm(s->t[0], s->p, s->a);
  }
  return rc;
}

// ------------------------------------------------------------ point operations

int32_t EcDouble(EcScratch *s, MpInt *X, MpInt *Y, MpInt *Z, int32_t *finite, const PrimeFieldMethodTable *m) {
  if (!*finite) return kOk;
  // A point with y = 0 is its own negative, so its double is the point at infinity.
  if (IsZero(Y) || IsZero(Z)) {
    *finite = 0;
    return kOk;
  }
  Field f{s, m};
  MpInt *M = s->t[0], *t1 = s->t[1], *S = s->t[2], *T = s->t[3];
  // M must be computed before Z is overwritten two steps below. The term uses t[4] and t[5], which
  // is why this function keeps to t[0] to t[3]. Example in ordinary numbers, p = 17, a = 2, point
  // (5, 1) with Z = 1: M = 77 = 9, Z = 2, S = 3, X = 81 - 6 = 7, T = 8, Y = 9 (3 - 7) - 8 = 7,
  // which is the affine point (6, 3).
  int32_t rc = s->doublingTerm(s, X, Z, M, m);
  if (rc == kOk) rc = f.Mul(Y, Z, t1);
  if (rc == kOk) rc = f.Add(t1, t1, Z);     // Z := 2 Y Z
  if (rc == kOk) rc = f.Sqr(Y, T);          // Y^2
  if (rc == kOk) rc = f.Mul(X, T, S);
  if (rc == kOk) rc = f.Add(S, S, S);
  if (rc == kOk) rc = f.Add(S, S, S);       // S := 4 X Y^2
  if (rc == kOk) rc = f.Sqr(M, t1);
  if (rc == kOk) rc = f.Sub(t1, S, t1);
  if (rc == kOk) rc = f.Sub(t1, S, X);      // X := M^2 - 2 S
  if (rc == kOk) rc = f.Sqr(T, T);          // Y^4
  if (rc == kOk) rc = f.Add(T, T, T);
  if (rc == kOk) rc = f.Add(T, T, T);
  if (rc == kOk) rc = f.Add(T, T, T);       // T := 8 Y^4
  // X is already the new value here and S still the old term, as the formula for Y requires.
  if (rc == kOk) rc = f.Sub(S, X, t1);
  if (rc == kOk) rc = f.Mul(M, t1, t1);
  if (rc == kOk) rc = f.Sub(t1, T, Y);      // Y := M (S - X) - T
  return rc;
}

int32_t EcAdd(EcScratch *s, const MpInt *X2, const MpInt *Y2, const MpInt *Z2, int32_t finite2, int32_t affine2,
              MpInt *X1, MpInt *Y1, MpInt *Z1, int32_t *finite1, const PrimeFieldMethodTable *m) {
  // Adding the point at infinity leaves Q1 as it is; the coordinates of Q2 are not looked at.
  if (!finite2) return kOk;
  // Q1 at infinity has no usable coordinates, so the sum is a copy of Q2. For an affine Q2 the one
  // comes from s->one, as Z2 is not read.
  if (!*finite1) {
    int32_t rc = m->copy(X2, X1);
    if (rc == kOk) rc = m->copy(Y2, Y1);
    if (rc == kOk) rc = m->copy(affine2 ? s->one : Z2, Z1);
    if (rc == kOk) *finite1 = 1;
    return rc;
  }
  Field f{s, m};
  MpInt *z = s->t[0], *U2 = s->t[1], *S2 = s->t[2], *H = s->t[3];
  // U1 and S1 are temporaries: Q1 stays as it came in until the doubling test.
  const MpInt *U1 = X1, *S1 = Y1;
  // Both points are brought to a common denominator: U2 = X2 Z1^2 and S2 = Y2 Z1^3, against U1 =
  // X1 Z2^2 and S1 = Y1 Z2^3. For an affine Q2, U1 and S1 are simply X1 and Y1.
  int32_t rc = f.Sqr(Z1, z);
  if (rc == kOk) rc = f.Mul(X2, z, U2);
  if (rc == kOk) rc = f.Mul(z, Z1, z);
  if (rc == kOk) rc = f.Mul(Y2, z, S2);
  if (rc == kOk && !affine2) {
    MpInt *u1 = s->t[4], *s1 = s->t[5];
    rc = f.Sqr(Z2, z);
    if (rc == kOk) rc = f.Mul(X1, z, u1);
    if (rc == kOk) rc = f.Mul(z, Z2, z);
    if (rc == kOk) rc = f.Mul(Y1, z, s1);
    U1 = u1;
    S1 = s1;
  }
  // Takes over the slot of z, which is no longer needed once S2 and S1 exist.
  MpInt *R = s->t[0];
  if (rc == kOk) rc = f.Sub(U2, U1, H);
  if (rc == kOk) rc = f.Sub(S2, S1, R);
  if (rc != kOk) return rc;
  // H = 0 means equal x. If R is zero too, the points are the same and the formula below would
  // break down, so Q1, still unchanged, is doubled. Otherwise they are opposite and the sum is
  // infinity.
  if (IsZero(H)) {
    if (IsZero(R)) return EcDouble(s, X1, Y1, Z1, finite1, m);
    *finite1 = 0;
    return kOk;
  }
  MpInt *T = U2, *Mv = S2;
  // These sums must be formed before X1 and Y1 are written, because with an affine Q2 the pointers
  // U1 and S1 refer to those very slots.
  rc = f.Add(U1, U2, T);
  if (rc == kOk) rc = f.Add(S1, S2, Mv);
  if (rc == kOk) rc = f.Mul(Z1, H, Z1);
  if (rc == kOk && !affine2) rc = f.Mul(Z1, Z2, Z1);
  // U1 and S1 are no longer needed: t[4] and t[5] become H^2 T and H^3.
  MpInt *TH2 = s->t[4], *H3 = s->t[5];
  if (rc == kOk) rc = f.Sqr(H, TH2);
  // H^3 has to be taken while TH2 still holds plain H^2; the next step multiplies T into it.
  if (rc == kOk) rc = f.Mul(TH2, H, H3);
  if (rc == kOk) rc = f.Mul(TH2, T, TH2);
  if (rc == kOk) rc = f.Sqr(R, X1);
  if (rc == kOk) rc = f.Sub(X1, TH2, X1);     // X1 := R^2 - T H^2
  if (rc == kOk) rc = f.Sub(TH2, X1, TH2);
  if (rc == kOk) rc = f.Sub(TH2, X1, TH2);    // V := T H^2 - 2 X1
  if (rc == kOk) rc = f.Mul(TH2, R, TH2);
  if (rc == kOk) rc = f.Mul(Mv, H3, H3);
  if (rc == kOk) rc = f.Sub(TH2, H3, Y1);
  if (rc != kOk) return rc;
  // Halve modulo p.
  if (!MpIsEven(Y1)) {
    // The formula gives twice Y, and p is odd, so adding p to an odd value makes it even without
    // changing it modulo p. With p = 17 and 5: (5 + 17) / 2 = 11, and 2 * 11 = 22 = 5 mod 17. The
    // result stays below p.
    rc = m->addInPlace(s->p, Y1);
    if (rc != kOk) return rc;
  }
  return m->shiftRightBits(1, Y1);
}

// The point must be finite, since Z is inverted; the callers test their flag first. Z leaves
// Montgomery form before the inversion. The montSqr then yields Z^-2 with a factor R^-1, which i3
// inherits, and this cancels the R in X and Y, so the plain products give ordinary x and y without
// another conversion.
int32_t EcToAffine(EcScratch *s, const MpInt *X, const MpInt *Y, const MpInt *Z, int32_t, MpInt *x, MpInt *y,
                   const PrimeFieldMethodTable *m) {
  MpInt *z = s->t[0], *i = s->t[1], *i2 = s->t[2], *i3 = s->t[3];
  int32_t rc = m->montFromForm(Z, s->p, s->mPrime, z);
  if (rc == kOk) rc = m->modInverse(z, s->p, i);
  if (rc == kOk) rc = m->montSqr(i, s->p, s->mPrime, i2);
  if (rc == kOk) rc = m->modMul(i2, i, s->p, i3);
  if (rc == kOk) rc = m->modMul(X, i2, s->p, x);
  if (rc == kOk) rc = m->modMul(Y, i3, s->p, y);
  return rc;
}

// ------------------------------------------------------------ multiplication

int32_t EcMulBinary(const PrimeFieldMethodTable *m, EcScratch *s) {
  // Q starts as P for the top bit of 3k, so the loop begins one bit below it. The scalar must not
  // be zero, which EcScalarMultiply settles beforehand.
  int32_t rc = m->copy(s->Px, s->Qx);
  if (rc == kOk) rc = m->copy(s->Py, s->Qy);
  if (rc == kOk) rc = m->copy(s->Pz, s->Qz);
  if (rc == kOk) rc = m->add(s->k, s->k, s->t[0]);
  if (rc == kOk) rc = m->add(s->t[0], s->k, s->h);
  if (rc != kOk) return rc;
  s->finite = 1;
  // Digit i is bit i of 3k minus bit i of k; the digits add up to 2k, and stopping at bit 1 halves
  // that. Example k = 7 (00111), 3k = 21 (10101): Q goes P, 2P, 4P, 8P, and at bit 1, set in k
  // only, -P is added to give 7P.
  for (int32_t i = m->bitLength(s->h) - 2; i >= 1 && rc == kOk; --i) {
    rc = m->pointDouble(s, s->Qx, s->Qy, s->Qz, &s->finite, m);
    int32_t kBit = 0, hBit = 0;
    m->testBit(i, s->k, &kBit);
    m->testBit(i, s->h, &hBit);
    if (rc == kOk && kBit && !hBit) rc = m->pointAdd(s, s->Nx, s->Ny, s->Nz, 1, 1, s->Qx, s->Qy, s->Qz, &s->finite, m);
    if (rc == kOk && !kBit && hBit) rc = m->pointAdd(s, s->Px, s->Py, s->Pz, 1, 1, s->Qx, s->Qy, s->Qz, &s->finite, m);
  }
  return rc;
}

// Writes k as signed digits, lowest window first, each at most 2^(w-1) in size. Example w = 4, k =
// 43 (0x2B): window 0 is 11, above 8, so it becomes -5 with carry 1; window 1 is 2 + 1 = 3; and 3
// * 16 - 5 = 43.
int32_t EcRecodeScalar(const PrimeFieldMethodTable *m, EcScratch *s, const EcTableShape *layout, int32_t scalarBits,
                       uint32_t, EcDigit *digits) {
  const uint32_t w = layout->w;
  const int32_t windows = (scalarBits + int32_t(w) - 1) / int32_t(w);
  uint32_t carry = 0;
  for (int32_t j = 0; j < windows; ++j) {
    uint32_t v = carry;
    for (uint32_t b = 0; b < w; ++b) {
      int32_t bit = 0;
      m->testBit(j * int32_t(w) + int32_t(b), s->k, &bit);
      v += uint32_t(bit) << b;
    }
    int32_t sign = 1;
    carry = 0;
    // Exactly half the range stays positive. A window of all ones plus a carry gives v = 2^w,
    // which becomes digit 0 with a new carry.
    if (v > (1u << (w - 1))) {
      v = (1u << w) - v;
      sign = -1;
      carry = 1;
    }
    EcDigit &d = digits[j];
    d = {-1, sign, 2};
    if (v == 0) continue;
    // Odd values are listed multiples, and so are these even ones, whose halves 2, 6, 8, 10 and 14
    // are not in the lists.
    if (v % 2 == 1 || v == 4 || v == 12 || v == 16 || v == 20 || v == 28) {
      d.entry = EntryOf(w, v);
    } else {
      // The digit is twice a listed multiple, so its half goes into the first pass, whose sum
      // EcMulWindowed counts twice. For v = 6 that is the entry of 3.
      d.entry = EntryOf(w, v / 2);
      d.pass = 1;
    }
  }
  // A carry out of the top window is one more unit at position windows. Entry 0 is multiple 1, the
  // only one the last base offers. With w = 4 and k = 15 the digits are -1 and then this +1,
  // giving 16 - 1.
  digits[windows] = carry ? EcDigit{0, 1, 2} : EcDigit{-1, 1, 2};
  return kOk;
}

// No doublings between windows are needed, because group j already holds the multiples of 2^(w j)
// P. Table entries picked by the digits are added up in two passes, and the result is twice the
// first sum plus the second.
int32_t EcMulWindowed(const PrimeFieldMethodTable *m, EcScratch *s, const EcBytes *table, const EcCurve *curve) {
  EcTableShape layout{};
  if (!table || !table->data || table->length < 1 || EcTableLayout(curve, &layout, table->data) != kOk)
    return kTableUnusable;
  if (table->length < layout.total) return kTableUnusable;
  // The length of this scalar counts, not that of the field, so a short scalar touches only the
  // first groups.
  const int32_t bits = m->bitLength(s->k);
  const uint32_t windows = (uint32_t(bits) + layout.w - 1) / layout.w;
  // The table has d groups and the last base: windows + 1 records at most d + 1.
  if (windows > layout.d) return kTableUnusable;
  auto *digits = static_cast<EcDigit *>(MemAlloc((windows + 1) * sizeof(EcDigit)));
  if (!digits) return kMethodNoMemory;
  int32_t rc = EcRecodeScalar(m, s, &layout, bits, 0, digits);
  s->finite = 0;
  int32_t nFinite = 0;
  const uint32_t groupBytes = layout.c * layout.pointBytes;
  for (int32_t pass = 1; pass <= 2 && rc == kOk; ++pass) {
    for (uint32_t j = 0; j <= windows && rc == kOk; ++j) {
      const EcDigit &d = digits[j];
      if (d.entry < 0 || d.pass != pass) continue;
      // Skips the header byte, j whole groups and the entries before the wanted one. For 256 bits
      // and w = 4, group 2 and entry 3 lie at 1 + 2 * 320 + 3 * 64 = 833.
      const uint8_t *entry = table->data + 1 + j * groupBytes + uint32_t(d.entry) * layout.pointBytes;
      rc = Load(m, entry, s->fb, s->Px);
      if (rc == kOk) rc = Load(m, entry + s->fb, s->fb, s->Py);
      const MpInt *y = s->Py;
      if (rc == kOk && d.sign < 0) {
        // The negative y goes to h, which this method does not need otherwise; x is the same for
        // both signs.
        rc = Field{s, m}.Negate(s->Py, s->h);
        y = s->h;
      }
      if (rc == kOk) rc = m->pointAdd(s, s->Px, y, s->one, 1, 1, s->Qx, s->Qy, s->Qz, &s->finite, m);
    }
    if (pass == 1 && rc == kOk) {
      // Q is not reset after the first pass; the second pass adds on top of it while N keeps the
      // first sum. If the first pass added nothing, N still holds -P from EcSetup, and the zero
      // flag keeps it out of the final sum.
      nFinite = s->finite;
      if (nFinite) {
        rc = m->copy(s->Qx, s->Nx);
        if (rc == kOk) rc = m->copy(s->Qy, s->Ny);
        if (rc == kOk) rc = m->copy(s->Qz, s->Nz);
      }
    }
  }
  // The first sum enters a second time here. N has its own Z, hence the 0 for affine2. When the
  // second pass added nothing, as with k = 2, Q equals N and EcAdd turns to EcDouble.
  if (rc == kOk) rc = m->pointAdd(s, s->Nx, s->Ny, s->Nz, nFinite, 0, s->Qx, s->Qy, s->Qz, &s->finite, m);
  // The digits spell out the scalar, so they are wiped, also when a step above failed.
  MemWipeFree(digits, (windows + 1) * sizeof(EcDigit));
  return rc;
}

int32_t EcScalarMultiply(const EcBytes *k, const EcBytes *point, const EcBytes *table, uint8_t *out,
                         uint32_t *outLength, uint32_t outSize, const EcCurve *curve) {
  const PrimeFieldMethodTable *m = curve->arithmetic;
  const uint32_t fb = FieldBytes(curve);
  if (!m || !point || !point->data || point->length != 2 * fb + 1) return kMethodBadData;
  if (outSize < 2 * fb + 1) return kMethodOutputTooSmall;
  *outLength = 2 * fb + 1;
  MemFill(out, 0, 2 * fb + 1);
  out[0] = 4;
  // Format byte 4 with zero coordinates, as just written, encodes the point at infinity. It is the
  // answer for a point at infinity and for a missing, empty or zero scalar.
  if (AllZero(point->data + 1, 2 * fb) || !k || !k->data || AllZero(k->data, k->length)) return kOk;
  EcScratch *s = nullptr;
  int32_t rc = m->scratchCreate(&s, m);
  if (rc != kOk) return rc;
  // Preset so that a call without a table goes straight to the binary method below.
  rc = kTableUnusable;
  if (table) {
    rc = m->setup(s, m, curve, k, point, table);
    if (rc == kOk) rc = EcMulWindowed(m, s, table, curve);
  }
  if (rc == kTableUnusable) {
    // The state is set up again, this time without a table, because the first attempt may have
    // stopped partway through EcSetup.
    rc = m->setup(s, m, curve, k, point, nullptr);
    if (rc == kOk) rc = EcMulBinary(m, s);
  }
  // When the sum is infinity the zero coordinates already in out are the right result.
  if (rc == kOk && s->finite) {
    rc = m->toAffine(s, s->Qx, s->Qy, s->Qz, s->finite, s->Px, s->Py, m);
    if (rc == kOk) rc = StorePoint(s->Px, s->Py, fb, out + 1);
  }
  m->scratchDestroy(&s, m);
  return rc;
}

// ------------------------------------------------------------ tables

uint32_t EcWindowWidth(const EcCurve *curve) {
  // Chosen by the byte length of p: below 32 bytes width 6, from 32 to 38 width 5, above that 4. A
  // wider window means fewer groups but more entries in each, 21 against 11 or 5.
  const uint32_t pBytes = curve->field.length;
  if (pBytes < 32) return 6;
  return pBytes > 38 ? 4 : 5;
}

int32_t EcTableLayout(const EcCurve *curve, EcTableShape *layout, const uint8_t *table) {
  uint32_t w = 0;
  // Only the header byte is read, so the caller must make sure there is one; layout is left
  // untouched on refusal.
  if (!table || !LayoutFor(table[0], &w)) return kTableUnusable;
  FillLayout(curve, w, layout);
  return kOk;
}

// Form 1 has one byte more, for the form byte ahead of the header. For 256 bits form 2 takes 64 +
// 1 + 2 * 64 * 128 = 16449 bytes, form 1 takes 36674.
uint32_t EcTableSize(const EcCurve *curve, EcTableShape *layout, int32_t form) {
  FillLayout(curve, form == 2 ? 2 : EcWindowWidth(curve), layout);
  return layout->total + (form == 2 ? 0 : 1);
}

int32_t EcPrecomputeTable(const EcCurve *curve, const EcBytes *B, int32_t form, uint8_t *out, uint32_t *outLength,
                          uint32_t outSize) {
  const PrimeFieldMethodTable *m = curve->arithmetic;
  if (!m || (form != 1 && form != 2)) return kMethodBadData;
  EcTableShape layout{};
  const uint32_t total = EcTableSize(curve, &layout, form);
  if (outSize < total) return kMethodOutputTooSmall;
  const uint32_t fb = FieldBytes(curve);
  if (!B || !B->data || B->length != 2 * fb + 1 || AllZero(B->data + 1, 2 * fb)) return kMethodBadData;
  EcScratch *s = nullptr;
  int32_t rc = m->scratchCreate(&s, m);
  if (rc != kOk) return rc;
  // The working base, affine and ordinary, in the form of an encoded point.
  auto *base = static_cast<uint8_t *>(MemAlloc(2 * fb + 1));
  if (!base) {
    m->scratchDestroy(&s, m);
    return kMethodNoMemory;
  }
  MemCopy(base, B->data, 2 * fb + 1);
  // Checks B like any other point and leaves it in P in Montgomery form, with Pz = one, which
  // group 0 uses directly.
  rc = m->setup(s, m, curve, nullptr, B, nullptr);
  uint8_t *write = out;
  if (rc == kOk) {
    *outLength = total;
    // Readers of a table start at its header byte, so a form 1 table is passed to EcScalarMultiply
    // from the byte after this one.
    if (form == 1) *write++ = 0x01;
    *write++ = uint8_t(1u << layout.w);
  }
  const Multiples list = MultiplesFor(layout.w);
  for (uint32_t j = 0; j < layout.d && rc == kOk; ++j) {
    uint8_t *group = write + j * layout.c * layout.pointBytes;
    if (j > 0) rc = LoadPoint(s, m, base + 1, s->Px, s->Py);
    if (rc == kOk) rc = StorePoint(s->Px, s->Py, fb, group);
    if (rc == kOk) rc = m->copy(s->Px, s->Qx);
    if (rc == kOk) rc = m->copy(s->Py, s->Qy);
    if (rc == kOk) rc = m->copy(s->one, s->Qz);
    s->finite = 1;
    // w doublings take the base of this group to that of the next. The first result, 2B, is kept
    // in N for the steps of two below.
    for (uint32_t i = 0; i < layout.w && rc == kOk; ++i) {
      rc = m->pointDouble(s, s->Qx, s->Qy, s->Qz, &s->finite, m);
      if (rc == kOk && i == 0) {
        rc = m->copy(s->Qx, s->Nx);
        if (rc == kOk) rc = m->copy(s->Qy, s->Ny);
        if (rc == kOk) rc = m->copy(s->Qz, s->Nz);
      }
    }
    // A multiple at infinity cannot be stored: the point has a small order.
    if (rc == kOk && !s->finite) rc = kMethodBadData;
    // No scalar is present while a table is built, so k and h are free to hold affine results.
    if (rc == kOk) rc = m->toAffine(s, s->Qx, s->Qy, s->Qz, 1, s->k, s->h, m);
    // The next base replaces the bytes in base, but P still holds the current one, which the
    // entries below need.
    if (rc == kOk) rc = StorePoint(s->k, s->h, fb, base + 1);
    for (uint32_t e = 1; e < layout.c && rc == kOk; ++e) {
      // Entries are kept in Montgomery form: read them back as they are.
      rc = Load(m, group + (e - 1) * layout.pointBytes, fb, s->Qx);
      if (rc == kOk) rc = Load(m, group + (e - 1) * layout.pointBytes + fb, fb, s->Qy);
      if (rc == kOk) rc = m->copy(s->one, s->Qz);
      s->finite = 1;
      // Each entry comes from its predecessor. For w = 4 the list 1, 3, 4, 5, 7 is reached by
      // adding 2B, B, B and 2B.
      const bool plusTwo = list.values[e] - list.values[e - 1] == 2;
      if (rc == kOk && plusTwo) rc = m->pointAdd(s, s->Nx, s->Ny, s->Nz, 1, 0, s->Qx, s->Qy, s->Qz, &s->finite, m);
      if (rc == kOk && !plusTwo) rc = m->pointAdd(s, s->Px, s->Py, s->Pz, 1, 1, s->Qx, s->Qy, s->Qz, &s->finite, m);
      if (rc == kOk && !s->finite) rc = kMethodBadData;
      // Entries are made affine and then put back into Montgomery form, so that EcMulWindowed can
      // add them with Z = one and without converting.
      if (rc == kOk) rc = m->toAffine(s, s->Qx, s->Qy, s->Qz, 1, s->k, s->h, m);
      if (rc == kOk) rc = m->montToForm(s->k, s->p, s->Qx);
      if (rc == kOk) rc = m->montToForm(s->h, s->p, s->Qy);
      if (rc == kOk) rc = StorePoint(s->Qx, s->Qy, fb, group + e * layout.pointBytes);
    }
  }
  if (rc == kOk) {
    // After d groups base holds 2^(w d) B. It is stored alone behind the last group, where a carry
    // out of the top window finds it.
    rc = LoadPoint(s, m, base + 1, s->Px, s->Py);
    if (rc == kOk) rc = StorePoint(s->Px, s->Py, fb, write + layout.d * layout.c * layout.pointBytes);
  }
  MemWipeFree(base, 2 * fb + 1);
  m->scratchDestroy(&s, m);
  return rc;
}

} // namespace qxcrypto
