// Elliptic-curve parameters and scalar multiplication against OpenSSL, with
// GMP checks of the prime curves' parameters.
#include <gmp.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api.h"
#include "codes.h"
#include "ec_curve.h"
#include "ec_point.h"
#include "mp_oracle.h"
#include "recording_allocator.h"

using namespace qxcrypto;
using namespace qxcrypto::test;

namespace {

struct BnFree {
  void operator()(BIGNUM *b) const { BN_free(b); }
};
struct GroupFree {
  void operator()(EC_GROUP *g) const { EC_GROUP_free(g); }
};
struct PointFree {
  void operator()(EC_POINT *p) const { EC_POINT_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

Bn NewBn() { return Bn(BN_new()); }
Bn BnOf(const Bytes &b) { return Bn(BN_bin2bn(b.data(), int(b.size()), nullptr)); }
// Pads with zeros on the left to exactly n bytes; a number that needs more makes BN_bn2binpad fail
// and the expectation with it.
Bytes BnBytes(const BIGNUM *b, size_t n) {
  Bytes out(n);
  EXPECT_EQ(BN_bn2binpad(b, out.data(), int(n)), int(n));
  return out;
}
Bytes Of(const EcBytes &s) { return Bytes(s.data, s.data + s.length); }
// Borrows the vector's memory: the Bytes must outlive the view and must not be resized meanwhile.
EcBytes View(const Bytes &b) { return {b.data(), uint32_t(b.size())}; }

Bytes Encode(const EC_GROUP *g, const EC_POINT *p, point_conversion_form_t form) {
  Bytes out(EC_POINT_point2oct(g, p, form, nullptr, 0, nullptr));
  EC_POINT_point2oct(g, p, form, out.data(), out.size(), nullptr);
  return out;
}

// OpenSSL's k P, encoded as our results are (4 and zeros at infinity).
Bytes OracleMultiply(const EC_GROUP *g, const Bytes &point, const Bytes &k, size_t fb) {
  Point P(EC_POINT_new(g)), r(EC_POINT_new(g));
  Bytes uncompressed = point;
  // The point may carry a hybrid format byte, 6 or 7; only the coordinates count here, so it is
  // read as uncompressed.
  uncompressed[0] = 4;
  EXPECT_EQ(EC_POINT_oct2point(g, P.get(), uncompressed.data(), uncompressed.size(), nullptr), 1);
  Bn kb = BnOf(k);
  // The generator goes by OpenSSL's own generator path.
  const EC_POINT *gen = EC_GROUP_get0_generator(g);
  // gen is null for the groups that the doubling test builds without a generator; they take the
  // second call, which computes P times kb.
  if (gen && EC_POINT_cmp(g, gen, P.get(), nullptr) == 0) {
    EXPECT_EQ(EC_POINT_mul(g, r.get(), kb.get(), nullptr, nullptr, nullptr), 1);
  } else {
    EXPECT_EQ(EC_POINT_mul(g, r.get(), nullptr, P.get(), kb.get(), nullptr), 1);
  }
  // OpenSSL writes infinity as a single zero byte, so the full-length form has to be put together
  // by hand.
  if (EC_POINT_is_at_infinity(g, r.get())) {
    Bytes inf(2 * fb + 1, 0);
    inf[0] = 4;
    return inf;
  }
  return Encode(g, r.get(), POINT_CONVERSION_UNCOMPRESSED);
}

// An algorithm object holding a curve.
struct CurveObject {
  AlgorithmObject *object = nullptr;
  // Points into what object holds, so it is to be used only while this CurveObject lives; it stays
  // null when the parameters were refused.
  const EcCurve *curve = nullptr;
  int32_t rc = 0;
  explicit CurveObject(const EcCurveParams *params) {
    EXPECT_EQ(AlgNew(&object), 0);
    rc = AlgSetInfo(object, EcCurveInfoType, params);
    void *info = nullptr;
    if (rc == 0) {
      EXPECT_EQ(AlgGetInfo(&info, object, EcCurveInfoType), 0);
    }
    curve = static_cast<const EcCurve *>(info);
  }
  ~CurveObject() { AlgFree(&object); }
};

// Asks for a curve by number. The same word holds the field type when the parameters are explicit,
// so a caller that sets it to 0 must supply all the other fields, which stay zero here.
EcCurveParams Named(uint32_t number) {
  EcCurveParams p{};
  p.fieldTypeOrCurve = number;
  return p;
}

struct NamedCurve {
  uint32_t number;
  const char *oracle;  // OpenSSL's name; NULL where it has none
  // Set for the two curves whose flagWord is 0 and whose base point is stored uncompressed; the
  // others have 1 and a hybrid point.
  bool nist;
};
// The order matters: EcPrimeCurve is run on entries 16 to 24, numbers 4116 to 4124, as the prime
// curves. A curve added before them shifts those bounds.
const NamedCurve kCurves[] = {
    {4096, "c2pnb163v1", false}, {4097, "c2pnb163v2", false}, {4098, "c2pnb163v3", false},
    {4099, "c2pnb176v1", false}, {4100, "c2tnb191v1", false}, {4101, "c2tnb191v2", false},
    {4102, "c2tnb191v3", false}, {4105, "c2pnb208w1", false}, {4106, "c2tnb239v1", false},
    {4107, "c2tnb239v2", false}, {4108, "c2tnb239v3", false}, {4111, "c2pnb272w1", false},
    {4112, "c2pnb304w1", false}, {4113, "c2tnb359v1", false}, {4114, "c2pnb368w1", false},
    {4115, "c2tnb431r1", false}, {4116, "prime192v1", false}, {4117, "prime192v2", false},
    {4118, "prime192v3", false}, {4119, "prime239v1", false}, {4120, "prime239v2", false},
    {4121, "prime239v3", false}, {4122, "prime256v1", false}, {4123, "secp224r1", true},
    {4124, "secp384r1", true},
};

Group OracleGroup(const char *name) { return Group(EC_GROUP_new_by_curve_name(OBJ_sn2nid(name))); }

TEST(EcCurves, NamedCurvesAgreeWithOpenSsl) {
  for (const NamedCurve &c : kCurves) {
    SCOPED_TRACE(c.oracle);
    EcCurveParams params = Named(c.number);
    CurveObject obj(&params);
    ASSERT_EQ(obj.rc, 0);
    const EcCurve *curve = obj.curve;
    Group g = OracleGroup(c.oracle);
    ASSERT_TRUE(g);
    Bn p = NewBn(), a = NewBn(), b = NewBn();
    ASSERT_EQ(EC_GROUP_get_curve(g.get(), p.get(), a.get(), b.get(), nullptr), 1);
    const bool prime = EC_GROUP_get_field_type(g.get()) == NID_X9_62_prime_field;
    // A binary field is given by its reduction polynomial, which has one bit more than the degree:
    // 164 bits for degree 163.
    const uint32_t bits = prime ? uint32_t(BN_num_bits(p.get())) : uint32_t(BN_num_bits(p.get()) - 1);
    const size_t fb = (bits + 7) / 8;
    EXPECT_EQ(curve->curveNumber, c.number);
    EXPECT_EQ(curve->firstWord, 1u);
    EXPECT_EQ(curve->flagWord, c.nist ? 0u : 1u);
    EXPECT_EQ(curve->fieldType, prime ? kEcFieldPrime : kEcFieldPolynomial);
    EXPECT_EQ(curve->fieldBits, bits);
    // The field takes its own byte count and not fb, because a polynomial of degree 176 has 177
    // bits and needs 23 bytes where the elements need 22.
    EXPECT_EQ(Of(curve->field), BnBytes(p.get(), (BN_num_bits(p.get()) + 7) / 8));
    EXPECT_EQ(Of(curve->a), BnBytes(a.get(), fb));
    EXPECT_EQ(Of(curve->b), BnBytes(b.get(), fb));
    Bn order = BnOf(Of(curve->order)), cofactor = BnOf(Of(curve->cofactor));
    EXPECT_EQ(BN_cmp(order.get(), EC_GROUP_get0_order(g.get())), 0);
    EXPECT_EQ(BN_cmp(cofactor.get(), EC_GROUP_get0_cofactor(g.get())), 0);
    const point_conversion_form_t form = c.nist ? POINT_CONVERSION_UNCOMPRESSED : POINT_CONVERSION_HYBRID;
    EXPECT_EQ(Of(curve->basePoint), Encode(g.get(), EC_GROUP_get0_generator(g.get()), form));
    // Only prime curves get arithmetic and a scalar multiplication; for binary ones both pointers
    // stay null and the record carries parameters alone.
    EXPECT_EQ(curve->scalarMultiply != nullptr, prime);
    EXPECT_EQ(curve->arithmetic == &PrimeFieldMethods, prime);
    EXPECT_EQ(curve->precomputedTable, nullptr);
    if (!prime) continue;
    // GMP: G on the curve, n prime, h n within 2 sqrt(p) of p + 1, hybrid byte by the parity of y.
    Z zp(Of(curve->field)), za(Of(curve->a)), zb(Of(curve->b)), zn(Of(curve->order)), zh(Of(curve->cofactor));
    Bytes G = Of(curve->basePoint);
    Z x(Bytes(G.begin() + 1, G.begin() + 1 + fb)), y(Bytes(G.begin() + 1 + fb, G.end())), l, r, t;
    // l is y^2 and r is x^3 + a x + b, both mod p; they agree if the base point lies on the curve.
    mpz_powm_ui(l.z, y.z, 2, zp.z);
    mpz_powm_ui(r.z, x.z, 3, zp.z);
    mpz_addmul(r.z, za.z, x.z);
    mpz_add(r.z, r.z, zb.z);
    mpz_mod(r.z, r.z, zp.z);
    EXPECT_EQ(mpz_cmp(l.z, r.z), 0);
    EXPECT_GT(mpz_probab_prime_p(zn.z, 30), 0);
    // Hasse's bound on the number of points h n, squared so that no root is needed.
    mpz_mul(t.z, zn.z, zh.z);
    mpz_sub(t.z, t.z, zp.z);
    mpz_sub_ui(t.z, t.z, 1);
    mpz_mul(t.z, t.z, t.z);
    mpz_mul_ui(r.z, zp.z, 4);
    EXPECT_LE(mpz_cmp(t.z, r.z), 0);  // (h n - p - 1)^2 <= 4 p
    if (!c.nist) {
      EXPECT_EQ(G[0], 6 + mpz_odd_p(y.z));
    }
  }
}

TEST(EcCurves, ParticularRecords) {
  {
    EcCurveParams params = Named(4122);
    CurveObject obj(&params);
    ASSERT_EQ(obj.rc, 0);
    // a is p - 3 here, a value for which EcChooseDoubling has a kind of its own.
    Z p(Of(obj.curve->field)), a(Of(obj.curve->a)), e;
    mpz_sub_ui(e.z, p.z, 3);
    EXPECT_EQ(obj.curve->fieldBits, 256u);
    EXPECT_EQ(mpz_cmp(a.z, e.z), 0);
    EXPECT_EQ(Of(obj.curve->cofactor), Bytes{1});
    EXPECT_EQ(obj.curve->scalarMultiply, EcScalarMultiply);
  }
  {
    EcCurveParams params = Named(4124);
    CurveObject obj(&params);
    ASSERT_EQ(obj.rc, 0);
    // 384 bits are 48 bytes per coordinate: 1 + 2 * 48 = 97.
    EXPECT_EQ(obj.curve->basePoint.length, 97u);
    EXPECT_EQ(obj.curve->basePoint.data[0], 4);
  }
  {
    EcCurveParams params = Named(4096);
    CurveObject obj(&params);
    ASSERT_EQ(obj.rc, 0);
    EXPECT_EQ(obj.curve->scalarMultiply, nullptr);
    EXPECT_EQ(obj.curve->arithmetic, nullptr);
  }
  // Explicit parameters (the second word 0 is the field type) take number 12203.
  EcCurveParams explicitParams{};
  ASSERT_EQ(EcNamedCurveLookup(4116, &explicitParams), 0);
  // The lookup gives a complete, valid set; 0 in this word turns it into explicit parameters, and
  // the 7 below shows that flagWord is passed through.
  explicitParams.fieldTypeOrCurve = 0;
  explicitParams.flagWord = 7;
  CurveObject obj(&explicitParams);
  ASSERT_EQ(obj.rc, 0);
  EXPECT_EQ(obj.curve->curveNumber, kEcExplicitCurve);
  EXPECT_EQ(obj.curve->flagWord, 7u);
  EXPECT_NE(obj.curve->field.data, explicitParams.field.data);  // a copy in the pool
  EXPECT_EQ(Of(obj.curve->field), Of(explicitParams.field));
  EXPECT_EQ(obj.curve->arithmetic, &PrimeFieldMethods);
  EcCurveParams out{};
  EXPECT_EQ(EcNamedCurveLookup(4095, &out), 1);
  EXPECT_EQ(EcNamedCurveLookup(4125, &out), 1);
  AlgorithmObject *none = nullptr;
  ASSERT_EQ(AlgNew(&none), 0);
  EXPECT_EQ(AlgSetInfo(none, EcCurveInfoType, nullptr), kErrBadInfo);
  AlgFree(&none);
}

TEST(EcCurves, MalformedExplicitParametersAreRefused) {
  EcCurveParams good{};
  ASSERT_EQ(EcNamedCurveLookup(4122, &good), 0);
  good.fieldTypeOrCurve = 0;
  const Bytes p = Of(good.field);
  Bytes even = p, shortP(p.begin() + 1, p.end()), aEqualP = p, pointShort = Of(good.basePoint);
  // Each broken value departs in one way: even is p with the low bit cleared, shortP has 31 bytes
  // but is kept odd, so only its size is wrong, and pointShort has 64 bytes instead of 65.
  even.back() ^= 1;
  shortP.back() |= 1;
  pointShort.pop_back();
  std::vector<std::function<void(EcCurveParams &)>> breakers = {
      [](EcCurveParams &c) { c.fieldTypeOrCurve = 3; },
      [](EcCurveParams &c) { c.field = {nullptr, 32}; },
      [](EcCurveParams &c) { c.a.length = 0; },
      [](EcCurveParams &c) { c.b = {nullptr, 0}; },
      [](EcCurveParams &c) { c.order.length = 0; },
      [](EcCurveParams &c) { c.cofactor = {nullptr, 1}; },
      [&](EcCurveParams &c) { c.basePoint = View(pointShort); },
      [&](EcCurveParams &c) { c.field = View(even); },
      [&](EcCurveParams &c) { c.field = View(shortP); },  // fewer bits than the field
      [&](EcCurveParams &c) { c.a = View(aEqualP); },
      [&](EcCurveParams &c) { c.b = View(aEqualP); },
      [](EcCurveParams &c) { c.fieldBits = 0; },
  };
  for (size_t i = 0; i < breakers.size(); ++i) {
    // Every breaker starts from a fresh copy, so a refusal is due to that one change; the good set
    // is accepted at the end as the counter-check.
    EcCurveParams bad = good;
    breakers[i](bad);
    CurveObject obj(&bad);
    EXPECT_EQ(obj.rc, kErrBadInfo) << i;
  }
  CurveObject fine(&good);
  EXPECT_EQ(fine.rc, 0);
}

// Our k P with the table given (NULL: none).
Bytes Multiply(const EcCurve *curve, const Bytes &k, const Bytes &point, const Bytes *table, int32_t *rc = nullptr) {
  const uint32_t fb = (curve->fieldBits + 7) / 8;
  Bytes out(2 * fb + 1, 0xEE);
  uint32_t n = 0;
  EcBytes kb = View(k), pb = View(point), tb{};
  if (table) tb = View(*table);
  const int32_t code = curve->scalarMultiply(&kb, &pb, table ? &tb : nullptr, out.data(), &n, uint32_t(out.size()), curve);
  // Callers that expect a failure pass rc; without it the code must be 0.
  if (rc) {
    *rc = code;
  } else {
    EXPECT_EQ(code, 0);
  }
  // The length is expected to be set to the full size even when the call returns an error.
  EXPECT_EQ(n, out.size());
  return out;
}

// The table of the point, from its header byte on.
Bytes Table(const EcCurve *curve, const Bytes &point, int32_t form) {
  EcTableShape layout{};
  Bytes out(EcTableSize(curve, &layout, form));
  uint32_t n = 0;
  EcBytes pb = View(point);
  EXPECT_EQ(EcPrecomputeTable(curve, &pb, form, out.data(), &n, uint32_t(out.size())), 0);
  EXPECT_EQ(n, out.size());
  // Form 1 puts a byte 1 in front of the table. It is cut off here, because Multiply is given
  // tables from the header byte on; form 2 begins with its header at once.
  if (form == 1) {
    EXPECT_EQ(out[0], 1);
    out.erase(out.begin());
  }
  return out;
}

// Pads to n bytes on the left; a longer number is returned whole, not cut.
Bytes ToBytes(const Z &z, size_t n) {
  Bytes b = z.ToBytes();
  Bytes out(n > b.size() ? n - b.size() : 0, 0);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// One prime curve per test: k from a table of cases times no table, a form-1
// and a form-2 table.
class EcPrimeCurve : public ::testing::TestWithParam<NamedCurve> {};

TEST_P(EcPrimeCurve, ScalarsAgreeWithOpenSsl) {
  std::mt19937 rng(31 + GetParam().number);
  {
    const NamedCurve &c = GetParam();
    EcCurveParams params = Named(c.number);
    CurveObject obj(&params);
    ASSERT_EQ(obj.rc, 0);
    const EcCurve *curve = obj.curve;
    Group g = OracleGroup(c.oracle);
    const size_t fb = (curve->fieldBits + 7) / 8;
    const uint32_t w = EcWindowWidth(curve);
    // w falls as the field grows, and d is the number of windows rounded up: 239 bits with w = 6
    // give (239 + 5) / 6 = 40, 256 bits with w = 5 give 52.
    EXPECT_EQ(w, curve->fieldBits < 250 ? 6u : curve->fieldBits < 300 ? 5u : 4u);
    const uint32_t d = (curve->fieldBits + w - 1) / w;
    Z n(Of(curve->order)), e;
    std::vector<Bytes> ks;
    ks.push_back({1});
    ks.push_back({2});
    ks.push_back({0, 3});
    // Around the order n the results are known: n - 1 gives the negative of the point, n infinity,
    // n + 1 the point itself.
    mpz_sub_ui(e.z, n.z, 1);
    ks.push_back(e.ToBytes());
    ks.push_back(n.ToBytes());
    mpz_add_ui(e.z, n.z, 1);
    ks.push_back(e.ToBytes());
    ks.push_back(RandomBytes(rng, fb));
    ks.push_back({0, 0, 0});
    mpz_set_ui(e.z, 2 + 2 * (1u << w));  // a pass-1 digit and a pass-2 digit
    ks.push_back(e.ToBytes());
    // The top window of width w exceeds 2^(w-1): its carry reads the last base.
    mpz_set_ui(e.z, (1u << (w - 1)) + 1);
    // For w = 5 and d = 52 this is 17 shifted up by 255 bits. 17 is above 16, so it is recoded as
    // 17 - 32 = -15 with a carry into one more window past the top.
    mpz_mul_2exp(e.z, e.z, w * (d - 1));
    mpz_add_ui(e.z, e.z, rng());
    ks.push_back(e.ToBytes());
    ks.push_back(RandomBytes(rng, fb + 3));  // longer than any table reaches
    const Bytes G = Of(curve->basePoint);
    // Another point m G; OpenSSL gives k (m G) as (k m) G.
    const Bytes mBytes = RandomBytes(rng, fb);
    const Bytes random = OracleMultiply(g.get(), G, mBytes, fb);
    const Bytes form1 = Table(curve, G, 1), form2 = Table(curve, G, 2);
    // The header byte tells the forms apart: form 1 has 1 << w, which is 16, 32 or 64 here, and
    // form 2 has 4.
    EXPECT_EQ(form1[0], 1u << w);
    EXPECT_EQ(form2[0], 4);
    for (size_t i = 0; i < ks.size(); ++i) {
      const Bytes expect = OracleMultiply(g.get(), G, ks[i], fb);
      EXPECT_EQ(Multiply(curve, ks[i], G, nullptr), expect) << i;
      EXPECT_EQ(Multiply(curve, ks[i], G, &form1), expect) << i;
      EXPECT_EQ(Multiply(curve, ks[i], G, &form2), expect) << i;
    }
    // Another point, with its own table of the other form.
    Bytes randomTable = Table(curve, random, c.number % 2 ? 1 : 2);
    for (size_t i : {3, 6, 9}) {
      Z km(ks[i]), zm(mBytes);
      // The product isn't reduced mod n; the multiples of n it holds add only infinity.
      mpz_mul(km.z, km.z, zm.z);
      const Bytes expect = OracleMultiply(g.get(), G, km.ToBytes(), fb);
      EXPECT_EQ(Multiply(curve, ks[i], random, nullptr), expect) << i;
      EXPECT_EQ(Multiply(curve, ks[i], random, &randomTable), expect) << i;
    }
    // k = 1 gives the point uncompressed whatever its format byte.
    Bytes hybrid = G;
    // 7 is set without regard to the parity of y, so the format byte must play no part in the
    // result.
    hybrid[0] = 7;
    Bytes plain = G;
    plain[0] = 4;
    EXPECT_EQ(Multiply(curve, {1}, hybrid, nullptr), plain);
    // The point of zero coordinates is the point at infinity.
    Bytes zero(2 * fb + 1, 0), inf(2 * fb + 1, 0);
    inf[0] = 4;
    EXPECT_EQ(Multiply(curve, {5}, zero, nullptr), inf);
  }
}

INSTANTIATE_TEST_SUITE_P(Named, EcPrimeCurve, ::testing::ValuesIn(kCurves + 16, kCurves + 25),
                         [](const ::testing::TestParamInfo<NamedCurve> &info) { return std::string(info.param.oracle); });

// Explicit groups from a prime, a and a random point, one per doubling kind.
TEST(EcScalars, EveryDoublingKindAgreesWithOpenSsl) {
  std::mt19937 rng(32);
  Z p;
  {
    Z seed(RandomBytes(rng, 24));
    // Bit 191 fixes the length at 192 bits, which fb and the params below count on.
    mpz_setbit(seed.z, 191);
    mpz_nextprime(p.z, seed.z);
  }
  const size_t fb = 24;
  const Bytes pb = ToBytes(p, fb);
  struct Kind {
    int which;  // 0: a = 0, 1: a = 1, 2: a = p - 3, 3: random
    int32_t kind;
  } kinds[] = {{0, kEcDoublingZero}, {1, kEcDoublingOne}, {2, kEcDoublingMinus3}, {3, kEcDoublingGeneric}};
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.which);
    // x and y are drawn first and b is worked out from them, so the point is on the curve without
    // having to take a square root.
    Z a, x(RandomBytes(rng, fb)), y(RandomBytes(rng, fb)), b, t;
    if (k.which == 1) mpz_set_ui(a.z, 1);
    if (k.which == 2) mpz_sub_ui(a.z, p.z, 3);
    if (k.which == 3) {
      Z r(RandomBytes(rng, fb));
      mpz_mod(a.z, r.z, p.z);
    }
    mpz_mod(x.z, x.z, p.z);
    mpz_mod(y.z, y.z, p.z);
    // b = y^2 - x^3 - a x
    mpz_mul(b.z, y.z, y.z);
    mpz_powm_ui(t.z, x.z, 3, p.z);
    mpz_sub(b.z, b.z, t.z);
    mpz_submul(b.z, a.z, x.z);
    mpz_mod(b.z, b.z, p.z);
    const Bytes ab = ToBytes(a, fb), bb = ToBytes(b, fb);
    Bytes point = {4};
    // Both coordinates are padded to 24 bytes, because the encoding is split by position and has
    // no lengths of its own.
    for (const Z *v : {&x, &y}) {
      Bytes c = ToBytes(*v, fb);
      point.insert(point.end(), c.begin(), c.end());
    }
    const Bytes one = {1};
    // The order passed is p itself, not the number of points on this curve; the comparison below
    // only concerns k P.
    EcCurveParams params = {1, 0, View(pb), View(ab), View(bb), View(point), View(pb), View(one), 1, 192};
    CurveObject obj(&params);
    ASSERT_EQ(obj.rc, 0);
    int32_t kind = 99;
    EcDoublingTerm term = nullptr;
    EXPECT_EQ(EcChooseDoubling(ab.data(), uint32_t(ab.size()), pb.data(), uint32_t(pb.size()), &kind, &term), 0);
    EXPECT_EQ(kind, k.kind);
    Bn bp = BnOf(pb), ba = BnOf(ab), bbn = BnOf(bb);
    Group g(EC_GROUP_new_curve_GFp(bp.get(), ba.get(), bbn.get(), nullptr));
    ASSERT_TRUE(g);
    const Bytes table = Table(obj.curve, point, 1);
    for (int i = 0; i < 3; ++i) {
      const Bytes scalar = RandomBytes(rng, fb);
      const Bytes expect = OracleMultiply(g.get(), point, scalar, fb);
      EXPECT_EQ(Multiply(obj.curve, scalar, point, nullptr), expect);
      EXPECT_EQ(Multiply(obj.curve, scalar, point, &table), expect);
    }
  }
}

TEST(EcScalars, DoublingKindTable) {
  const Bytes p = Hex("FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFE FFFFFFFF FFFFFFFF");
  struct Case {
    const char *a;
    int32_t kind;
  } cases[] = {
      {"", kEcDoublingGeneric},
      {"00", kEcDoublingZero},
      {"000000", kEcDoublingZero},
      {"01", kEcDoublingOne},
      {"000001", kEcDoublingOne},
      {"02", kEcDoublingGeneric},
      {"0100", kEcDoublingGeneric},
      {"FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFE FFFFFFFF FFFFFFFC", kEcDoublingMinus3},
      {"00 FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFE FFFFFFFF FFFFFFFC", kEcDoublingGeneric},  // not as long as p
      {"FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFE FFFFFFFF FFFFFFFD", kEcDoublingGeneric},
  };
  // For 0 and 1 the value decides and leading zeros don't matter, but p - 3 must also be as long
  // as p. An empty a counts as generic, and so does p - 2, ending in FD.
  for (auto &c : cases) {
    const Bytes a = Hex(c.a);
    int32_t kind = 99;
    EcDoublingTerm term = nullptr;
    EXPECT_EQ(PrimeFieldMethods.chooseDoubling(a.data(), uint32_t(a.size()), p.data(), uint32_t(p.size()), &kind, &term),
              0);
    EXPECT_EQ(kind, c.kind) << c.a;
    EXPECT_NE(term, nullptr);
  }
}

TEST(EcScalars, FallbacksAndRefusals) {
  EcCurveParams params = Named(4122);
  CurveObject obj(&params);
  ASSERT_EQ(obj.rc, 0);
  const EcCurve *curve = obj.curve;
  const Bytes G = Of(curve->basePoint);
  const Bytes k = Hex("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");
  const Bytes expect = Multiply(curve, k, G, nullptr);
  Group g = OracleGroup("prime256v1");
  // The result without a table is checked against OpenSSL first, since the fallback cases are
  // compared with it.
  ASSERT_EQ(expect, OracleMultiply(g.get(), G, k, 32));
  // A table of another point, a header byte of 8, a table cut short.
  const Bytes twoG = Multiply(curve, {2}, G, nullptr);
  // A well-formed table, but made for 2 G, so it must be noticed as not belonging to G.
  const Bytes other = Table(curve, twoG, 1);
  Bytes header8Table = Table(curve, G, 1);
  header8Table[0] = 8;
  const Bytes &header8 = header8Table;
  Bytes cutTable = Table(curve, G, 1);
  cutTable.resize(cutTable.size() - 1);
  const Bytes &cut = cutTable;
  // 32 = 1 << 5 is the right header for this 256-bit curve, but two bytes are far too short for a
  // table.
  const Bytes tiny = {32, 1};
  // An unusable table isn't an error: the multiplication goes on without it and still returns 0.
  for (const Bytes *t : {&other, &header8, &cut, &tiny}) EXPECT_EQ(Multiply(curve, k, G, t), expect);

  // Points off the curve or with a coordinate not below p.
  int32_t rc = 0;
  Bytes off = G;
  off.back() ^= 1;
  Multiply(curve, k, off, nullptr, &rc);
  EXPECT_EQ(rc, 5);
  const Bytes table = Table(curve, G, 1);
  // A good table of G doesn't spare the check of the point passed with it.
  Multiply(curve, k, off, &table, &rc);
  EXPECT_EQ(rc, 5);
  Bytes big = G;
  // x becomes 2^256 - 1, which isn't below p.
  std::fill(big.begin() + 1, big.begin() + 33, 0xFF);
  Multiply(curve, k, big, nullptr, &rc);
  EXPECT_EQ(rc, 5);
  Bytes shortPoint(G.begin(), G.end() - 1);
  Bytes out(65);
  uint32_t n = 0;
  EcBytes kb = View(k), sp = View(shortPoint), gp = View(G);
  EXPECT_EQ(EcScalarMultiply(&kb, &sp, nullptr, out.data(), &n, 65, curve), 5);
  // The output needs 1 + 2 * 32 = 65 bytes, so 64 gives code 10, as distinct from the 5 for bad
  // points.
  EXPECT_EQ(EcScalarMultiply(&kb, &gp, nullptr, out.data(), &n, 64, curve), 10);

  // Forms other than 1 and 2 are refused and write nothing; small buffers too.
  EcTableShape layout{};
  Bytes buffer(EcTableSize(curve, &layout, 1), 0xEE);
  n = 0;
  EXPECT_EQ(EcPrecomputeTable(curve, &gp, 3, buffer.data(), &n, uint32_t(buffer.size())), 5);
  EXPECT_EQ(buffer, Bytes(buffer.size(), 0xEE));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(EcPrecomputeTable(curve, &gp, 1, buffer.data(), &n, uint32_t(buffer.size() - 1)), 10);
  EcBytes offp = View(off);
  EXPECT_EQ(EcPrecomputeTable(curve, &offp, 1, buffer.data(), &n, uint32_t(buffer.size())), 5);
  EXPECT_EQ(EcTableLayout(curve, &layout, nullptr), 1);
  const uint8_t eight = 8;
  EXPECT_EQ(EcTableLayout(curve, &layout, &eight), 1);
  const uint8_t sixteen = 16;
  // A header of 1 << 3 is refused while 1 << 4 is taken, although EcWindowWidth gives 5 for a
  // curve of this size: the layout follows the table's header, not the curve's own width.
  ASSERT_EQ(EcTableLayout(curve, &layout, &sixteen), 0);
  EXPECT_EQ(layout.w, 4u);
  EXPECT_EQ(layout.c, 5u);
  EXPECT_EQ(layout.d, 64u);
  EXPECT_EQ(layout.total, 65u + 5 * 64 * 64);
  EXPECT_EQ(EcTableSize(curve, &layout, 2), 65u + 2 * 64 * 128);
}

TEST(EcScalars, RecodedDigits) {
  EcCurveParams params = Named(4122);
  CurveObject obj(&params);
  ASSERT_EQ(obj.rc, 0);
  EcScratch *s = nullptr;
  ASSERT_EQ(EcScratchCreate(&s, &PrimeFieldMethods), 0);
  // Creating over a pointer that is already set is refused with 2 and leaves the first scratch in
  // place, which the lines below go on using.
  EXPECT_EQ(EcScratchCreate(&s, &PrimeFieldMethods), 2);
  // k = 0x1F 0x08 0x06 in windows of 5 bits from the bottom: 6, 8 -> 16 + ...
  const Bytes kBytes = Hex("F8C3");
  ASSERT_EQ(MpFromBytes(kBytes.data(), 2, s->k), 0);
  EcTableShape layout{5, 11, 52, 64, 0};
  // 16 bits make four windows of 5, and the fifth digit is there for a final carry.
  EcDigit digits[5];
  ASSERT_EQ(EcRecodeScalar(&PrimeFieldMethods, s, &layout, 16, 0, digits), 0);
  // 0xF8C3 = 0b1 11110 00110 00011: windows 3, 6, 30, 1.
  // 3 -> entry of 3 (pass 2); 6 -> entry of 3 (pass 1); 30 -> 32 - 30 = 2 negative, carry -> entry of 1 (pass 1);
  // 1 + carry = 2 -> entry of 1 (pass 1); no final carry.
  const EcDigit expect[] = {{1, 1, 2}, {1, 1, 1}, {0, -1, 1}, {0, 1, 1}, {-1, 1, 2}};
  // Pass 1 digits count double, so an entry of 3 stands for 6 there. The digits add up to 3 + 6 *
  // 32 - 2 * 1024 + 2 * 32768 = 63683, which is 0xF8C3.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(digits[i].entry, expect[i].entry) << i;
    if (digits[i].entry >= 0) {
      EXPECT_EQ(digits[i].sign, expect[i].sign) << i;
      EXPECT_EQ(digits[i].pass, expect[i].pass) << i;
    }
  }
  EcScratchDestroy(&s, &PrimeFieldMethods);
  EXPECT_EQ(s, nullptr);
}

TEST(EcScalars, EveryBlockWipedAndFreed) {
  EcCurveParams params = Named(4116);
  CurveObject obj(&params);
  ASSERT_EQ(obj.rc, 0);
  const Bytes G = Of(obj.curve->basePoint);
  const Bytes table = Table(obj.curve, G, 2);
  const Bytes k = Hex("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");
  const Bytes expect = Multiply(obj.curve, k, G, &table);
  // Created only now, so that the curve object, the table and the expected result aren't counted
  // and live() can reach 0.
  qxcrypto_test::RecordingAllocator rec;
  EXPECT_EQ(Multiply(obj.curve, k, G, &table), expect);
  EXPECT_EQ(Multiply(obj.curve, k, G, nullptr), expect);
  EXPECT_EQ(rec.live(), 0u);
  EXPECT_FALSE(rec.freed().empty());
  // These blocks can hold the scalar and values derived from it, so each one must be cleared
  // before it is freed.
  for (auto &f : rec.freed()) EXPECT_TRUE(f.wiped) << f.userBytes;
  // An allocation failing at a few points: a code, and nothing left behind.
  for (int nth : {1, 2, 5, 20}) {
    // The failure is armed for this one call and switched off right after it, before anything else
    // allocates.
    rec.failAfter(nth);
    int32_t rc = 0;
    Multiply(obj.curve, k, G, &table, &rc);
    rec.failAfter(0);
    EXPECT_TRUE(rc == 16 || rc == MpErrNoMemory) << nth << " " << rc;
    EXPECT_EQ(rec.live(), 0u) << nth;
  }
}

} // namespace
