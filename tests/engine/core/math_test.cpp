/*
 * Checks the engine's vectors, quaternions, matrices, colours, rectangles, bounds, rays and scalar
 * helpers against values worked out by hand. Most tests loop over a table of cases and name the
 * failing row in the message. Small helpers compare with a tolerance and return a gtest result
 * that explains the mismatch. Many checks pin conventions that callers depend on, such as
 * handedness, rotation order, column-major storage and the answer for degenerate input. The tests
 * share no mutable state, so they can run in any order.
 */
#include "engine/core/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace engine {

// Readable failures for the value types.
void PrintTo(Vector3 v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
// gtest finds these printers by argument-dependent lookup, so they must stay in the namespace of
// the types and outside the anonymous one below.
void PrintTo(Quaternion q, std::ostream* os) {
    *os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}
void PrintTo(Color c, std::ostream* os) {
    *os << "RGBA(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

namespace {

::testing::AssertionResult Near(Vector3 actual, Vector3 expected, float tolerance = 1e-4f) {
    // Written as "within tolerance" so that a NaN distance makes the comparison false and is
    // reported as a failure.
    if (Vector3::Distance(actual, expected) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                         << ") is not within " << tolerance << " of (" << expected.x << ", "
                                         << expected.y << ", " << expected.z << ")";
}

::testing::AssertionResult SameAngle(float actual, float expected, float tolerance = 1e-2f) {
    // The difference is wrapped first, so 359.995 and 0 count as 0.005 apart and match, where a
    // plain subtraction would see almost 360.
    if (std::fabs(math::DeltaAngle(actual, expected)) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected << " (mod 360)";
}

::testing::AssertionResult NearMatrix(const Matrix4x4& actual, const Matrix4x4& expected, float tolerance = 1e-4f) {
    for (int i = 0; i < 16; ++i) {
        // The index in the message is column-major: element i sits in row i % 4 and column i / 4,
        // so element 13 is the y translation.
        if (std::fabs(actual[i] - expected[i]) > tolerance) {
            return ::testing::AssertionFailure() << "element " << i << ": " << actual[i] << " vs " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- vectors

TEST(VectorTest, NormalizedHasUnitLengthAndZeroStaysZero) {
    // The length of (3, 4, 0) is 5, giving 0.6 and 0.8.
    EXPECT_TRUE(Near(Vector3(3, 4, 0).normalized(), {0.6f, 0.8f, 0}));
    EXPECT_FLOAT_EQ(Vector3(-2, 7, 11).normalized().magnitude(), 1.0f);
    // Too short to have a direction: zero rather than an amplified rounding error or NaN.
    EXPECT_EQ(Vector3::zero.normalized().sqrMagnitude(), 0.0f);
    // The squared length is compared exactly because vector equality ignores differences of about
    // 1e-5. An unchanged 1e-6 vector would pass as equal to zero.
    EXPECT_EQ(Vector3(1e-6f, 0, 0).normalized().sqrMagnitude(), 0.0f);
    EXPECT_EQ(Vector2::zero.normalized().sqrMagnitude(), 0.0f);
    EXPECT_EQ(Vector4::zero.normalized().sqrMagnitude(), 0.0f);
    Vector2 v{0, -5};
    // Normalize changes the vector in place, unlike normalized(), which returns the result.
    v.Normalize();
    EXPECT_TRUE(v == Vector2::down);
}

TEST(VectorTest, EqualityToleratesRoundingButNotRealDifferences) {
    // Threshold: squared distance below 1e-10, i.e. about 1e-5 apart.
    EXPECT_TRUE(Vector3(1, 2, 3) == Vector3(1, 2, 3.000005f));
    // A gap of 1e-4 squares to 1e-8 and is above the threshold, while the 5e-6 gap in the line
    // before squares to 2.5e-11 and is below it.
    EXPECT_TRUE(Vector3(1, 2, 3) != Vector3(1, 2, 3.0001f));
    EXPECT_TRUE(Vector2(1, 2) == Vector2(1.000005f, 2));
    EXPECT_TRUE(Vector2(1, 2) != Vector2(1.0001f, 2));
    EXPECT_TRUE(Vector4(1, 2, 3, 4) == Vector4(1, 2, 3, 4.000005f));
    EXPECT_TRUE(Vector4(1, 2, 3, 4) != Vector4(1, 2, 3, 4.0001f));
}

TEST(VectorTest, CrossIsLeftHandedWithYUp) {
    // With x right, y up and z forward, (1, 0, 0) x (0, 1, 0) = (0, 0, 1). The last check swaps
    // the operands of the second and expects the opposite direction.
    EXPECT_TRUE(Vector3::Cross(Vector3::right, Vector3::up) == Vector3::forward);
    EXPECT_TRUE(Vector3::Cross(Vector3::up, Vector3::forward) == Vector3::right);
    EXPECT_TRUE(Vector3::Cross(Vector3::forward, Vector3::right) == Vector3::up);
    EXPECT_TRUE(Vector3::Cross(Vector3::up, Vector3::right) == Vector3::back);
}

TEST(VectorTest, AngleInDegrees) {
    struct Case {
        Vector3 from, to;
        float degrees;
    };
    // The 1e-3 pair is short but still has a direction, so it must give 90. The 1e-9 pair is
    // treated like zero vectors and gives 0.
    const Case cases[] = {
        {Vector3::right, Vector3::up, 90},  {Vector3::right, Vector3::left, 180}, {Vector3::right, {5, 0, 0}, 0},
        {{1, 1, 0}, Vector3::right, 45},    {{1, 0, 1}, {-1, 0, 1}, 90},          {{1e-3f, 0, 0}, {0, 1e-3f, 0}, 90},
        {Vector3::zero, Vector3::right, 0},  // no direction: 0 rather than NaN
        {{1e-9f, 0, 0}, {0, 1e-9f, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Vector3::Angle(c.from, c.to), c.degrees, 1e-3f);
        // This holds only if the conversion leaves w at 0. With w = 1 on both sides, right and up
        // would have a dot product of 1 and squared lengths of 2, giving 60 instead of 90.
        EXPECT_NEAR(Vector4::Angle(Vector4(c.from), Vector4(c.to)), c.degrees, 1e-3f);
    }
    EXPECT_NEAR(Vector2::Angle(Vector2::right, Vector2::up), 90, 1e-3f);
    EXPECT_NEAR(Vector2::SignedAngle(Vector2::right, Vector2::up), 90, 1e-3f);
    // In 2D, counter-clockwise turns are positive with y up, so turning from right to down is
    // negative.
    EXPECT_NEAR(Vector2::SignedAngle(Vector2::right, Vector2::down), -90, 1e-3f);
    // The sign follows the axis: forward x right points along up, so this turn is positive about
    // up, and turning to the left is negative.
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, Vector3::right, Vector3::up), 90, 1e-3f);
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, Vector3::left, Vector3::up), -90, 1e-3f);
}

TEST(VectorTest, LerpClampsUnclampedExtrapolates) {
    Vector3 a{0, 0, 0}, b{10, 20, 30};
    EXPECT_TRUE(Vector3::Lerp(a, b, 0.25f) == Vector3(2.5f, 5, 7.5f));
    // The factor is clamped to 0..1, so 2 acts as 1 and -1 acts as 0. The unclamped form carries
    // on along the same line, and a factor of 2 doubles the distance.
    EXPECT_TRUE(Vector3::Lerp(a, b, 2) == b);
    EXPECT_TRUE(Vector3::Lerp(a, b, -1) == a);
    EXPECT_TRUE(Vector3::LerpUnclamped(a, b, 2) == Vector3(20, 40, 60));
    EXPECT_TRUE(Vector2::Lerp({0, 0}, {2, 4}, 1.5f) == Vector2(2, 4));
    EXPECT_TRUE(Vector4::LerpUnclamped({0, 0, 0, 0}, {1, 1, 1, 1}, -1) == Vector4(-1, -1, -1, -1));
}

TEST(VectorTest, MoveTowardsNeverOvershoots) {
    Vector3 target{10, 0, 0};
    EXPECT_TRUE(Vector3::MoveTowards(Vector3::zero, target, 3) == Vector3(3, 0, 0));
    // Only 1 unit is left and the step is 3, so the result is the target itself.
    EXPECT_TRUE(Vector3::MoveTowards({9, 0, 0}, target, 3) == target);
    EXPECT_TRUE(Vector3::MoveTowards(target, target, 3) == target);
    // A negative step moves away from the target, here from 0 to -2 on the x axis.
    EXPECT_TRUE(Vector3::MoveTowards(Vector3::zero, target, -2) == Vector3(-2, 0, 0));
    EXPECT_TRUE(Vector2::MoveTowards({0, 0}, {0, 4}, 1) == Vector2(0, 1));
}

TEST(VectorTest, ComponentWiseAndConversions) {
    EXPECT_TRUE(Vector3::Min({1, 5, -2}, {3, 0, -1}) == Vector3(1, 0, -2));
    EXPECT_TRUE(Vector3::Max({1, 5, -2}, {3, 0, -1}) == Vector3(3, 5, -1));
    EXPECT_TRUE(Vector3::Scale({1, 2, 3}, {4, 5, 6}) == Vector3(4, 10, 18));
    EXPECT_TRUE(Vector2(Vector3(1, 2, 3)) == Vector2(1, 2));
    EXPECT_TRUE(Vector3(Vector2(1, 2)) == Vector3(1, 2, 0));
    EXPECT_TRUE(Vector4(Vector3(1, 2, 3), 1) == Vector4(1, 2, 3, 1));
    // The normal needn't be unit length. The part removed is dot(v, n) / dot(n, n) * n = 10 / 25 *
    // 5 = 2 on y, which leaves y at 0.
    EXPECT_TRUE(Vector3::ProjectOnPlane({1, 2, 3}, {0, 5, 0}) == Vector3(1, 0, 3));
    EXPECT_FLOAT_EQ(Vector3::Distance({1, 1, 1}, {4, 5, 1}), 5.0f);
    Vector3 v{1, 2, 3};
    v[2] = 9;
    EXPECT_EQ(v.z, 9);
}

// ---------------------------------------------------------------- quaternions

TEST(QuaternionTest, EulerAnglesRoundTripTable) {
    struct Case {
        Vector3 in;        // given to Euler
        Vector3 expected;  // read back from eulerAngles
    };
    // Angles are read back in 0..360, so -45 becomes 315 and 400 becomes 40. An x beyond 90 is
    // rewritten as (180 - x, y + 180, z + 180): 100, 30, 40 becomes 80, 210, 220.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{30, 0, 0}, {30, 0, 0}},
        {{0, 45, 0}, {0, 45, 0}},
        {{0, 0, 60}, {0, 0, 60}},
        {{10, 20, 30}, {10, 20, 30}},
        {{-30, 0, 0}, {330, 0, 0}},
        {{-45, -90, -135}, {315, 270, 225}},
        {{0, 400, 0}, {0, 40, 0}},
        {{89, 10, 20}, {89, 10, 20}},
        {{-89.5f, 170, -170}, {270.5f, 170, 190}},
        // Past the pole the same rotation is read back with x folded into -90..90.
        {{120, 0, 0}, {60, 180, 180}},
        {{180, 0, 0}, {0, 180, 180}},
        {{100, 30, 40}, {80, 210, 220}},
        // At the poles y and z turn about one axis: the combined turn is reported in y.
        {{90, 30, 0}, {90, 30, 0}},
        {{90, 30, 20}, {90, 10, 0}},   // x = +90: y - z
        {{-90, 0, 45}, {270, 45, 0}},  // x = -90: y + z
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Euler(" << c.in.x << ", " << c.in.y << ", " << c.in.z << ")");
        Quaternion q = Quaternion::Euler(c.in);
        Vector3 e = q.eulerAngles();
        EXPECT_TRUE(SameAngle(e.x, c.expected.x)) << "x";
        EXPECT_TRUE(SameAngle(e.y, c.expected.y)) << "y";
        EXPECT_TRUE(SameAngle(e.z, c.expected.z)) << "z";
        // Beyond matching the table, the angles read back must rebuild the same rotation, which
        // catches a triple that is close in each angle but wrong in combination.
        EXPECT_TRUE(Quaternion::Euler(e) == q);
    }
}

TEST(QuaternionTest, EulerAnglesRebuildTheSameRotationEverywhere) {
    // A grid over all three angles, including the poles and the steps next to them.
    const float xs[] = {-180, -135, -90, -89.9f, -45, 0, 0.01f, 45, 89.9f, 90, 90.1f, 135, 180, 270};
    // 14 x values, 9 y values and 7 z values give 882 rotations. The values at 89.9 and 90.1 sit
    // just beside the pole, where reading the angles back is most delicate.
    for (float x : xs) {
        for (float y = -180; y <= 180; y += 45) {
            for (float z = -180; z <= 180; z += 60) {
                Quaternion q = Quaternion::Euler(x, y, z);
                Vector3 e = q.eulerAngles();
                // The input angles aren't compared, because several triples describe one rotation.
                // Only the rebuilt rotation has to agree.
                ASSERT_TRUE(Quaternion::Euler(e) == q) << x << ", " << y << ", " << z;
                for (float a : {e.x, e.y, e.z}) ASSERT_TRUE(a >= 0.0f && a < 360.0f) << a;
                // After wrapping, an x in -90..90 shows up as 0..90 or 270..360, so nothing may
                // fall between 90 and 270.
                ASSERT_TRUE(e.x <= 90.0f || e.x >= 270.0f) << e.x;
            }
        }
    }
}

TEST(QuaternionTest, EulerAppliesZThenXThenY) {
    const Vector3 angles[] = {{10, 20, 30}, {-70, 45, 160}, {90, -30, 12}};
    for (Vector3 a : angles) {
        // The right-hand factor of a quaternion product acts first, so this reads from right to
        // left: z about forward, x about right, then y about up.
        Quaternion composed = Quaternion::AngleAxis(a.y, Vector3::up) * Quaternion::AngleAxis(a.x, Vector3::right) *
                              Quaternion::AngleAxis(a.z, Vector3::forward);
        EXPECT_TRUE(Quaternion::Euler(a) == composed) << a.x << ", " << a.y << ", " << a.z;
    }
}

TEST(QuaternionTest, RotatesVectorsAsKnown) {
    struct Case {
        const char* name;
        Quaternion q;
        Vector3 v, expected;
    };
    // In "pitch then yaw", pitch takes forward to down and yaw leaves down alone. The other order
    // would give right instead. The 120 degree turn about (1, 1, 1) cycles the axes, so x goes to
    // y.
    const Case cases[] = {
        {"yaw right", Quaternion::Euler(0, 90, 0), Vector3::forward, Vector3::right},
        {"pitch down", Quaternion::Euler(90, 0, 0), Vector3::forward, Vector3::down},
        {"roll", Quaternion::Euler(0, 0, 90), Vector3::right, Vector3::up},
        // Orders that tell Z-X-Y apart from other orders.
        {"pitch then yaw", Quaternion::Euler(90, 90, 0), Vector3::forward, Vector3::down},
        {"roll then yaw", Quaternion::Euler(0, 90, 90), Vector3::right, Vector3::up},
        {"half turn", Quaternion::AngleAxis(180, Vector3::up), Vector3::right, Vector3::left},
        {"axis is normalized", Quaternion::AngleAxis(90, {0, 2, 0}), Vector3::forward, Vector3::right},
        {"diagonal axis", Quaternion::AngleAxis(120, {1, 1, 1}), Vector3::right, Vector3::up},
        {"keeps length", Quaternion::Euler(0, 90, 0), {0, 0, 5}, {5, 0, 0}},
        {"identity", Quaternion::identity, {1, 2, 3}, {1, 2, 3}},
        {"zero axis is no turn", Quaternion::AngleAxis(90, Vector3::zero), {1, 2, 3}, {1, 2, 3}},
    };
    // Compares the rotated vector rather than the quaternion, so the check doesn't depend on how
    // the rotation is stored.
    for (const Case& c : cases) EXPECT_TRUE(Near(c.q * c.v, c.expected)) << c.name;
}

TEST(QuaternionTest, ProductInverseAndAngle) {
    Quaternion a = Quaternion::Euler(10, 20, 30);
    Quaternion b = Quaternion::Euler(-40, 50, 60);
    Vector3 v{1, 2, 3};
    EXPECT_TRUE(Near((a * b) * v, a * (b * v)));  // a * b applies b first
    EXPECT_TRUE(a * Quaternion::Inverse(a) == Quaternion::identity);
    EXPECT_TRUE(Near(Quaternion::Inverse(a) * (a * v), v));
    // A scaled quaternion inverts to the scaled-down conjugate.
    Quaternion scaled{a.x * 2, a.y * 2, a.z * 2, a.w * 2};
    Quaternion inv = Quaternion::Inverse(scaled);
    // Inverting 2a gives the conjugate of a divided by 2. Conjugating that again gives a / 2, and
    // the dot product of 2a with a / 2 is 1 for a unit quaternion.
    EXPECT_NEAR(Quaternion::Dot(scaled, {-inv.x, -inv.y, -inv.z, inv.w}), 1.0f, 1e-5f);

    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity, Quaternion::AngleAxis(90, Vector3::up)), 90, 1e-3f);
    // Adding a 30 degree turn on the left leaves exactly 30 degrees between the two, whatever a
    // is.
    EXPECT_NEAR(Quaternion::Angle(a, Quaternion::AngleAxis(30, Vector3::right) * a), 30, 1e-3f);
    // The cosine of the half angle is only about 1e-7 below 1, close to float resolution. Taking
    // acos of a float dot product would miss this tolerance.
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity, Quaternion::AngleAxis(0.05f, Vector3::up)), 0.05f, 1e-3f);
    Quaternion negated{-a.x, -a.y, -a.z, -a.w};
    EXPECT_NEAR(Quaternion::Angle(a, negated), 0, 1e-3f);
    EXPECT_TRUE(a == negated);  // the same rotation
    EXPECT_FALSE(a == b);
    // Half a degree must count as a difference, although the dot product of the two is still about
    // 0.99999.
    EXPECT_FALSE(Quaternion::identity == Quaternion::AngleAxis(0.5f, Vector3::up));

    // A zero quaternion has no rotation to recover, so it becomes the identity instead of NaN.
    EXPECT_TRUE(Quaternion::Normalize({0, 0, 0, 0}) == Quaternion::identity);
    EXPECT_NEAR(Quaternion::Dot(Quaternion{1, 2, 3, 4}.normalized(), Quaternion{1, 2, 3, 4}.normalized()), 1, 1e-6f);

    float angle = 0;
    Vector3 axis;
    // The axis comes back as a unit vector, and its sign is kept: 70 degrees about back, not -70
    // about forward.
    Quaternion::AngleAxis(70, {0, 0, -3}).ToAngleAxis(angle, axis);
    EXPECT_NEAR(angle, 70, 1e-3f);
    EXPECT_TRUE(Near(axis, Vector3::back));
}

TEST(QuaternionTest, LookRotation) {
    struct Case {
        const char* name;
        Vector3 forward, up;
    };
    const Case cases[] = {
        {"identity", Vector3::forward, Vector3::up},   {"face right", Vector3::right, Vector3::up},
        {"rolled", Vector3::forward, Vector3::right},  {"diagonal", {1, 1, 0}, Vector3::up},
        {"behind, tilted up", {0, -1, -3}, {0, 2, 0}}, {"unnormalized", {0, 0, 7}, {0, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quaternion q = Quaternion::LookRotation(c.forward, c.up);
        // Where forward and up land fixes the whole rotation, so these two checks are enough for
        // each row.
        EXPECT_TRUE(Near(q * Vector3::forward, c.forward.normalized()));
        Vector3 up = q * Vector3::up;
        // The rotated up is the given up made perpendicular to forward.
        EXPECT_TRUE(Near(up, Vector3::ProjectOnPlane(c.up, c.forward).normalized()));
    }
    EXPECT_TRUE(Quaternion::LookRotation(Vector3::forward) == Quaternion::identity);
    EXPECT_TRUE(Quaternion::LookRotation(Vector3::right) == Quaternion::Euler(0, 90, 0));
    // Degenerate input: no direction gives identity; up along forward still faces forward.
    EXPECT_TRUE(Quaternion::LookRotation(Vector3::zero) == Quaternion::identity);
    // With up along forward the roll is open, so only the facing direction is checked here.
    EXPECT_TRUE(Near(Quaternion::LookRotation(Vector3::up, Vector3::up) * Vector3::forward, Vector3::up));
    EXPECT_TRUE(Near(Quaternion::LookRotation(Vector3::down, Vector3::up) * Vector3::forward, Vector3::down));
}

TEST(QuaternionTest, FromToRotationTurnsFromOntoTo) {
    struct Case {
        Vector3 from, to;
    };
    const Case cases[] = {
        {Vector3::forward, Vector3::right}, {Vector3::right, {1, 1, 0}}, {{3, 0, 0}, {0, 0, -2}},
        {Vector3::forward, Vector3::back},  // opposite: any half turn will do
        {Vector3::right, Vector3::left},    // opposite, and perpendicular to the first fallback axis
        {Vector3::up, Vector3::down},       {{1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        // The inputs may have any non-zero length, as the (3, 0, 0) to (0, 0, -2) row shows, since
        // only their directions matter.
        Quaternion q = Quaternion::FromToRotation(c.from, c.to);
        EXPECT_TRUE(Near(q * c.from.normalized(), c.to.normalized()))
            << c.from.x << "," << c.from.y << "," << c.from.z << " -> " << c.to.x << "," << c.to.y << "," << c.to.z;
        // Checked on its own because the turned vector alone would be weak evidence that the
        // quaternion came back normalized.
        EXPECT_NEAR(Quaternion::Dot(q, q), 1.0f, 1e-5f);
    }
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity, Quaternion::FromToRotation(Vector3::right, Vector3::up)), 90,
                1e-3f);
    // Without a starting direction there is nothing to turn, so the answer is the identity.
    EXPECT_TRUE(Quaternion::FromToRotation(Vector3::zero, Vector3::up) == Quaternion::identity);
}

TEST(QuaternionTest, SlerpEndsMidpointAndShortestArc) {
    Quaternion from = Quaternion::identity;
    Quaternion to = Quaternion::AngleAxis(90, Vector3::up);
    EXPECT_TRUE(Quaternion::Slerp(from, to, 0) == from);
    EXPECT_TRUE(Quaternion::Slerp(from, to, 1) == to);
    EXPECT_TRUE(Quaternion::Slerp(from, to, 0.5f) == Quaternion::AngleAxis(45, Vector3::up));
    // Slerp turns at constant speed: a quarter of the way through 90 degrees is 22.5.
    EXPECT_NEAR(Quaternion::Angle(from, Quaternion::Slerp(from, to, 0.25f)), 22.5f, 1e-3f);
    EXPECT_TRUE(Quaternion::Slerp(from, to, 3) == to);  // clamped
    EXPECT_TRUE(Quaternion::Slerp(from, to, -1) == from);
    // Unclamped, a factor of 2 continues the turn past the end, from 90 to 180 degrees.
    EXPECT_TRUE(Quaternion::SlerpUnclamped(from, to, 2) == Quaternion::AngleAxis(180, Vector3::up));
    // -to is the same rotation; the path must not go the long way round through 270 degrees.
    Quaternion negated{-to.x, -to.y, -to.z, -to.w};
    EXPECT_TRUE(Quaternion::Slerp(from, negated, 0.5f) == Quaternion::AngleAxis(45, Vector3::up));
    // Lerp has the same ends and, between symmetric ends, the same midpoint.
    EXPECT_TRUE(Quaternion::Lerp(from, to, 0) == from);
    EXPECT_TRUE(Quaternion::Lerp(from, to, 1) == to);
    EXPECT_TRUE(Quaternion::Lerp(from, negated, 0.5f) == Quaternion::AngleAxis(45, Vector3::up));
    // Nearly equal ends take the straight-line branch and stay unit length.
    Quaternion close = Quaternion::AngleAxis(0.5f, Vector3::right);
    Quaternion mid = Quaternion::Slerp(from, close, 0.5f);
    EXPECT_NEAR(Quaternion::Dot(mid, mid), 1.0f, 1e-6f);
    // Half of the 0.5 degree gap. The tolerance is wider than elsewhere because the angle itself
    // is tiny.
    EXPECT_NEAR(Quaternion::Angle(from, mid), 0.25f, 1e-2f);
}

TEST(QuaternionTest, RotateTowardsStepsWithoutOvershoot) {
    Quaternion from = Quaternion::Euler(0, 0, 0);
    Quaternion to = Quaternion::Euler(0, 90, 0);
    Quaternion step = Quaternion::RotateTowards(from, to, 10);
    EXPECT_NEAR(Quaternion::Angle(from, step), 10, 1e-3f);
    EXPECT_NEAR(Quaternion::Angle(step, to), 80, 1e-3f);
    EXPECT_TRUE(Quaternion::RotateTowards(from, to, 500) == to);
    // With no angle left to cover, the result must still be the target, with no division by a zero
    // angle.
    EXPECT_TRUE(Quaternion::RotateTowards(to, to, 5) == to);
}

// ---------------------------------------------------------------- matrices

TEST(MatrixTest, TrsScalesThenRotatesThenTranslates) {
    Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::AngleAxis(90, Vector3::up), {2, 2, 2});
    // Step by step: (0, 0, 1) is scaled to (0, 0, 2), turned to (2, 0, 0) and moved to (3, 2, 3).
    // Another order would land elsewhere.
    EXPECT_TRUE(Near(m.MultiplyPoint3x4(Vector3::forward), {3, 2, 3}));
    EXPECT_TRUE(Near(m.MultiplyPoint(Vector3::forward), {3, 2, 3}));
    EXPECT_TRUE(Near(m.MultiplyVector(Vector3::forward), {2, 0, 0}));  // no translation for directions
    // Column-major: the translation is the last column, elements 12..14.
    EXPECT_FLOAT_EQ(m[12], 1);
    // The two-argument form takes row, then column, so (1, 3) is the y translation, the same
    // element as m[13].
    EXPECT_FLOAT_EQ(m(1, 3), 2);
    EXPECT_TRUE(Near(m.GetPosition(), {1, 2, 3}));
    EXPECT_TRUE(
        NearMatrix(m, Matrix4x4::Translate({1, 2, 3}) * Matrix4x4::Rotate(Quaternion::AngleAxis(90, Vector3::up)) *
                          Matrix4x4::Scale({2, 2, 2})));
    EXPECT_TRUE(Matrix4x4::TRS(Vector3::zero, Quaternion::identity, Vector3::one).isIdentity());
}

TEST(MatrixTest, ProductAppliesRightOperandFirst) {
    Matrix4x4 a = Matrix4x4::TRS({5, 0, 0}, Quaternion::Euler(0, 90, 0), Vector3::one);
    Matrix4x4 b = Matrix4x4::TRS({0, 1, 0}, Quaternion::Euler(30, 0, 0), {1, 2, 3});
    Vector3 p{1, 2, 3};
    EXPECT_TRUE(Near((a * b).MultiplyPoint3x4(p), a.MultiplyPoint3x4(b.MultiplyPoint3x4(p))));
    EXPECT_TRUE(NearMatrix(a * Matrix4x4::identity, a));
    // Transposing a product reverses its factors, so getting the multiplication order wrong would
    // show here as well.
    EXPECT_TRUE(NearMatrix((a * b).transpose(), b.transpose() * a.transpose()));
}

TEST(MatrixTest, InverseOfTrsRoundTrips) {
    struct Case {
        Vector3 position;
        Vector3 euler;
        Vector3 scale;
    };
    // The rows cover uneven scale, a mirror with a negative determinant, and a 0.01 scale. The
    // last has a determinant of only 1e-6 and must still be inverted, not taken for singular.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},        {{1, 2, 3}, {0, 0, 0}, {1, 1, 1}},
        {{-4, 5, 0.5f}, {10, 20, 30}, {1, 1, 1}}, {{7, -3, 2}, {45, -60, 170}, {2, 0.5f, 3}},
        {{0, 0, 10}, {90, 0, 0}, {-1, 1, 1}},     {{10, 20, -30}, {0, 180, 0}, {0.01f, 0.01f, 0.01f}},
    };
    const Vector3 points[] = {{0, 0, 0}, {1, 2, 3}, {-5, 0.25f, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "position " << c.position.x << ", euler " << c.euler.x << "/" << c.euler.y
                                          << "/" << c.euler.z << ", scale " << c.scale.x);
        Matrix4x4 m = Matrix4x4::TRS(c.position, Quaternion::Euler(c.euler), c.scale);
        Matrix4x4 inv = Matrix4x4::Inverse(m);
        EXPECT_TRUE(NearMatrix(m * inv, Matrix4x4::identity, 1e-4f));
        EXPECT_TRUE(NearMatrix(inv * m, Matrix4x4::identity, 1e-4f));
        // Inverting twice adds up rounding errors, so the tolerance is ten times wider here.
        EXPECT_TRUE(NearMatrix(m.inverse().inverse(), m, 1e-3f));
        for (Vector3 p : points) EXPECT_TRUE(Near(inv.MultiplyPoint3x4(m.MultiplyPoint3x4(p)), p, 1e-3f));
        // Rotation and translation don't change volume, so the determinant is the product of the
        // scales: 2 * 0.5 * 3 = 3, and -1 for the mirrored row.
        EXPECT_NEAR(m.determinant(), c.scale.x * c.scale.y * c.scale.z, 1e-4f);
    }
}

TEST(MatrixTest, GeneralInverseAndProjectivePoints) {
    // Not a TRS matrix: the bottom row is used, so only the general inverse and MultiplyPoint handle it.
    Matrix4x4 m({2, 0, 0, 0}, {0, 3, 0, 1}, {1, 0, 4, 0.5f}, {0, 1, 0, 2});
    Matrix4x4 inv = Matrix4x4::Inverse(m);
    EXPECT_TRUE(NearMatrix(m * inv, Matrix4x4::identity));
    Vector3 p{1, 2, 3};
    Vector4 h = m * Vector4(p, 1);
    // A point goes in with w = 1 and the result is divided by the w that comes out. The affine
    // MultiplyPoint3x4 would skip that division.
    EXPECT_TRUE(Near(m.MultiplyPoint(p), Vector3(h) / h.w));
    EXPECT_TRUE(Near(inv.MultiplyPoint(m.MultiplyPoint(p)), p));

    // Scaling y by 0 flattens space, so no inverse exists. The answer is the zero matrix, checked
    // with a tolerance of 0.
    Matrix4x4 singular = Matrix4x4::Scale({1, 0, 1});
    EXPECT_TRUE(NearMatrix(Matrix4x4::Inverse(singular), Matrix4x4::zero, 0));
    EXPECT_FLOAT_EQ(singular.determinant(), 0);
}

TEST(MatrixTest, DecomposesIntoPositionRotationAndScale) {
    struct Case {
        Vector3 position;
        Vector3 euler;
        Vector3 scale;
    };
    const Case cases[] = {
        {{1, 2, 3}, {10, 20, 30}, {1, 1, 1}},
        {{-1, 0, 5}, {-80, 135, 0}, {2, 3, 4}},
        {{0, 0, 0}, {0, 0, 0}, {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        Quaternion rotation = Quaternion::Euler(c.euler);
        Matrix4x4 m = Matrix4x4::TRS(c.position, rotation, c.scale);
        EXPECT_TRUE(Near(m.GetPosition(), c.position));
        // The uneven scale of 2, 3, 4 in one row matters here: each axis has to be divided by its
        // own scale before the rotation can be read.
        EXPECT_TRUE(m.rotation() == rotation);
        EXPECT_TRUE(Near(m.lossyScale(), c.scale));
    }
    // A mirror cannot be told apart from a rotation plus a mirror on another axis: it is reported on x, and
    // the parts still rebuild the same matrix.
    Matrix4x4 mirrored = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {1, -2, 1});
    Vector3 scale = mirrored.lossyScale();
    // The y mirror went in as (1, -2, 1) and is reported as (-1, 2, 1). Both have a product of -2,
    // so the handedness is preserved.
    EXPECT_TRUE(Near(scale, {-1, 2, 1}));
    EXPECT_TRUE(NearMatrix(Matrix4x4::TRS(mirrored.GetPosition(), mirrored.rotation(), scale), mirrored));
}

// ---------------------------------------------------------------- colours

TEST(ColorTest, ParsesHtmlColors) {
    struct Case {
        const char* text;
        Color32 expected;
    };
    // Short forms double each digit: F80 stands for FF8800, hence 136 for the 8. Without alpha
    // digits the alpha is 255. The name "green" gives 128, unlike Color::green, which is full
    // intensity.
    const Case cases[] = {
        {"#FF0000", {255, 0, 0, 255}},  {"#00ff0080", {0, 255, 0, 128}}, {"#12AbEf", {0x12, 0xAB, 0xEF, 255}},
        {"#F80", {255, 136, 0, 255}},   {"#F808", {255, 136, 0, 136}},   {"#00000000", {0, 0, 0, 0}},
        {"red", {255, 0, 0, 255}},      {"RED", {255, 0, 0, 255}},       {"LightBlue", {0xAD, 0xD8, 0xE6, 255}},
        {"grey", {128, 128, 128, 255}}, {"gray", {128, 128, 128, 255}},  {"yellow", {255, 255, 0, 255}},
        {"orange", {255, 165, 0, 255}}, {"green", {0, 128, 0, 255}},     {"lime", {0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        std::optional<Color> parsed = ParseHtmlColor(c.text);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(Color32(*parsed), c.expected) << c.text;
    }
    // Only 3, 4, 6 or 8 hex digits after the # are accepted. The entries with a space or a minus
    // sign have six characters after the #, so the length check alone would let them through.
    const char* invalid[] = {"",        "#",       "#12",    "#12345", "#1234567", "#123456789",
                             "#GG0000", "#FF 000", "FF0000", "redd",   " red",     "#-12345"};
    for (const char* text : invalid) EXPECT_FALSE(ParseHtmlColor(text).has_value()) << '"' << text << '"';
}

TEST(ColorTest, BytesRoundAndClamp) {
    // Values are clamped first, so 1.5 gives 255 and -0.2 gives 0. Then 0.5 * 255 = 127.5 rounds
    // up to 128.
    EXPECT_EQ(Color32(Color(1.5f, -0.2f, 0.5f, 1)), Color32(255, 0, 128, 255));
    // Every byte survives the trip through floats.
    for (int v = 0; v < 256; ++v) {
        // Red, green and blue get different values for nearly every v, so a mix-up of those
        // channels would be noticed too.
        Color32 c(uint8_t(v), uint8_t(255 - v), uint8_t(v / 2), uint8_t(v));
        ASSERT_EQ(Color32(Color(c)), c) << v;
    }
    EXPECT_EQ(ToHtmlStringRGB(Color(1, 0.5f, 0)), "FF8000");
    // The alpha is 0.8 * 255 = 204, which is CC in hex.
    EXPECT_EQ(ToHtmlStringRGBA(Color(1, 0.5f, 0, 0.8f)), "FF8000CC");
    EXPECT_EQ(Color32::Lerp({0, 0, 0, 0}, {255, 255, 255, 255}, 0.5f), Color32(128, 128, 128, 128));
}

TEST(ColorTest, ArithmeticAndLerp) {
    EXPECT_TRUE(Color::Lerp(Color::black, Color::white, 0.5f) == Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_TRUE(Color::Lerp(Color::black, Color::white, 4) == Color::white);
    EXPECT_TRUE(Color::LerpUnclamped(Color::clear, Color::white, 2) == Color(2, 2, 2, 2));
    EXPECT_TRUE(Color::red * Color::gray == Color(0.5f, 0, 0, 1));
    EXPECT_TRUE(Color::red + Color::green == Color(1, 1, 0, 2));  // no implicit clamping
    // Scaling by a number applies to alpha as well, so white becomes half transparent.
    EXPECT_TRUE(Color::white * 0.5f == Color(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(Color::white != Color(1, 1, 1, 0.99f));
    EXPECT_TRUE(Color::cyan.WithAlpha(0) == Color(0, 1, 1, 0));
}

// ---------------------------------------------------------------- rectangles and bounds

TEST(RectTest, ContainsIsHalfOpenAndOverlapsIsOpen) {
    Rect r{10, 20, 100, 50};
    // The arguments are x, y, width and height: the centre is 10 + 50 and 20 + 25, and the far
    // corner is 110, 70.
    EXPECT_TRUE(r.center() == Vector2(60, 45));
    EXPECT_TRUE(r.max() == Vector2(110, 70));
    struct Case {
        Vector2 point;
        bool inside;
    };
    // The minimum edges are inside and the maximum edges are outside, so two rectangles that share
    // an edge never both contain a point on it.
    const Case cases[] = {
        {{10, 20}, true},  {{60, 45}, true},    {{109.9f, 69.9f}, true}, {{110, 45}, false},
        {{60, 70}, false}, {{9.9f, 45}, false}, {{60, 19.9f}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(r.Contains(c.point), c.inside) << c.point.x << ", " << c.point.y;
    EXPECT_TRUE(r.Contains(Vector3(60, 45, -100)));  // z is ignored

    // Covers the same area as r, but with a negative width and height. It contains and overlaps
    // nothing unless the extra argument allows inverted rectangles.
    Rect inverted{110, 70, -100, -50};
    EXPECT_FALSE(inverted.Contains(Vector2(60, 45)));
    EXPECT_TRUE(inverted.Contains(Vector2(60, 45), true));

    EXPECT_TRUE(r.Overlaps({100, 60, 50, 50}));
    EXPECT_FALSE(r.Overlaps({110, 20, 10, 10}));  // shares an edge only
    EXPECT_FALSE(r.Overlaps({200, 200, 10, 10}));
    EXPECT_FALSE(r.Overlaps(inverted));
    EXPECT_TRUE(r.Overlaps(inverted, true));

    Rect moved = r;
    // SetMin keeps the far corner in place, so the size grows from 100 x 50 to 110 x 70. SetCenter
    // below keeps the size and moves the rectangle.
    moved.SetMin({0, 0});
    EXPECT_TRUE(moved == Rect::MinMaxRect(0, 0, 110, 70));
    moved.SetCenter({0, 0});
    EXPECT_TRUE(moved == Rect(-55, -35, 110, 70));
}

TEST(BoundsTest, EncapsulateContainsIntersects) {
    // Built from centre and full size, so a size of 2 means extents of 1 and a box from -1 to 1.
    Bounds b{{0, 0, 0}, {2, 2, 2}};
    EXPECT_TRUE(b.extents == Vector3(1, 1, 1));
    EXPECT_TRUE(b.Contains({1, 1, 1}));  // the surface counts
    EXPECT_TRUE(b.Contains({0, 0, 0}));
    EXPECT_FALSE(b.Contains({1.01f, 0, 0}));

    // The box grows only as far as needed: x now runs from -1 to 5, which moves the centre to 2.
    b.Encapsulate(Vector3{5, 0, 0});
    EXPECT_TRUE(b.min() == Vector3(-1, -1, -1));
    EXPECT_TRUE(b.max() == Vector3(5, 1, 1));
    EXPECT_TRUE(b.center == Vector3(2, 0, 0));
    b.Encapsulate(Vector3{0, 0, 0});  // already inside: unchanged
    EXPECT_TRUE(b.max() == Vector3(5, 1, 1));
    // This box reaches from 9.5 to 10.5 on y, so the maximum y becomes 10.5.
    b.Encapsulate(Bounds{{0, 10, 0}, {1, 1, 1}});
    EXPECT_TRUE(b.max() == Vector3(5, 10.5f, 1));

    Bounds unit{{0, 0, 0}, {2, 2, 2}};
    EXPECT_TRUE(unit.Intersects(Bounds{{2, 0, 0}, {2, 2, 2}}));  // touching faces
    EXPECT_TRUE(unit.Intersects(Bounds{{0.5f, 0.5f, 0.5f}, {0.1f, 0.1f, 0.1f}}));
    // Its near face is at 2.1 - 1 = 1.1, just beyond the face of the unit box at 1.
    EXPECT_FALSE(unit.Intersects(Bounds{{2.1f, 0, 0}, {2, 2, 2}}));
    EXPECT_FALSE(unit.Intersects(Bounds{{0, 0, 3}, {2, 2, 2}}));

    // Each coordinate is clamped to the box separately, so 0.5 stays while 3 and -4 move to the
    // faces.
    EXPECT_TRUE(unit.ClosestPoint({3, 0.5f, -4}) == Vector3(1, 0.5f, -1));
    EXPECT_FLOAT_EQ(unit.SqrDistance({3, 0, 0}), 4);
    // The amount is added to the full size, so each face moves out by 1.
    unit.Expand(2);
    EXPECT_TRUE(unit.size() == Vector3(4, 4, 4));
}

TEST(BoundsTest, SetMinMaxAndExpandByVector) {
    Bounds b;
    b.SetMinMax({-1, 0, 2}, {3, 4, 4});
    EXPECT_TRUE(b.center == Vector3(1, 2, 3));
    EXPECT_TRUE(b.extents == Vector3(2, 2, 1));
    // Adds per axis: (4, 4, 2) + (2, 0, 4) = (6, 4, 6). The centre doesn't move.
    b.Expand(Vector3{2, 0, 4});
    EXPECT_TRUE(b.size() == Vector3(6, 4, 6));
    EXPECT_TRUE(b.center == Vector3(1, 2, 3));
}

// ---------------------------------------------------------------- rays

TEST(RayTest, DirectionIsUnitAndPointsLieAlongIt) {
    Ray ray({1, 2, 3}, {0, 0, 10});
    EXPECT_TRUE(ray.direction == Vector3::forward);
    // The direction was cut to unit length, so the argument is a true distance: z is 3 + 2.5, not
    // 3 + 25.
    EXPECT_TRUE(ray.GetPoint(2.5f) == Vector3(1, 2, 5.5f));
    ray.SetDirection({3, 4, 0});
    EXPECT_TRUE(ray.direction == Vector3(0.6f, 0.8f, 0));
    // A ray with no direction keeps a zero direction instead of NaN, which the intersection cases
    // below rely on.
    EXPECT_TRUE(Ray({0, 0, 0}, {0, 0, 0}).direction == Vector3::zero);

    Ray2D flat({1, 1}, {0, -5});
    EXPECT_TRUE(flat.direction == Vector2::down);
    EXPECT_TRUE(flat.GetPoint(3) == Vector2(1, -2));
}

TEST(RayTest, IntersectRayAgainstTheUnitBox) {
    // Distances are measured to where the line enters the box, so they are negative when the ray
    // starts inside: from z = 0.5, the entry at -1 is -1.5 away. The corner case covers 2 units
    // per axis, which gives sqrt(12).
    const Bounds box{{0, 0, 0}, {2, 2, 2}};  // -1..1 on every axis
    const struct {
        const char* what;
        Vector3 origin;
        Vector3 direction;
        bool hit;
        float distance;
    } cases[] = {
        {"straight at a face", {0, 0, -5}, {0, 0, 1}, true, 4},
        {"diagonal at a corner", {-3, -3, -3}, {1, 1, 1}, true, std::sqrt(12.0f)},
        {"passing beside", {0, 2, -5}, {0, 0, 1}, false, 0},
        {"pointing away", {0, 0, -5}, {0, 0, -1}, false, 0},
        {"box behind the origin", {0, 0, 5}, {0, 0, 1}, false, 0},
        {"from inside", {0, 0, 0.5f}, {0, 0, 1}, true, -1.5f},
        {"from a face, outwards", {0, 0, 1}, {0, 0, 1}, true, -2},
        {"parallel to a face, inside its slab", {-5, 0.5f, 0}, {1, 0, 0}, true, 4},
        {"parallel to a face, outside its slab", {-5, 1.5f, 0}, {1, 0, 0}, false, 0},
        {"grazing along a face", {-5, 1, 0}, {1, 0, 0}, true, 4},
        {"grazing an edge", {-5, 1, 1}, {1, 0, 0}, true, 4},
        {"zero direction inside", {0.5f, 0, 0}, {0, 0, 0}, true, 0},
        {"zero direction outside", {5, 0, 0}, {0, 0, 0}, false, 0},
        {"skew miss", {-5, 0, 0}, {1, 1, 0}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RayHit r = box.IntersectRay(Ray(c.origin, c.direction));
        EXPECT_EQ(r.hit, c.hit);
        // On a miss only the flag is checked, so the table's distance of 0 in those rows is a
        // filler.
        if (c.hit) {
            EXPECT_NEAR(r.distance, c.distance, 1e-5f);
        }
    }
    // The hit point of an outside ray lies on the box.
    const Ray ray({4, 0.25f, -3.5f}, {-1, 0, 1});
    const RayHit r = box.IntersectRay(ray);
    ASSERT_TRUE(r.hit);
    EXPECT_TRUE(Near(ray.GetPoint(r.distance), {1, 0.25f, -0.5f}));
}

// ---------------------------------------------------------------- scalars

TEST(ScalarTest, WrappingAndInterpolationHelpers) {
    EXPECT_FLOAT_EQ(math::Repeat(7, 3), 1);
    // Wraps upwards for negative values: -1 + 3 = 2. The result stays below the length, so 3 gives
    // 0, and a zero length gives 0 instead of NaN.
    EXPECT_FLOAT_EQ(math::Repeat(-1, 3), 2);
    EXPECT_FLOAT_EQ(math::Repeat(3, 3), 0);
    EXPECT_FLOAT_EQ(math::Repeat(5, 0), 0);
    EXPECT_FLOAT_EQ(math::PingPong(0.5f, 2), 0.5f);
    // The value climbs to 2 and then comes back, with a period of 4: 2.5 gives 4 - 2.5 = 1.5, and
    // 5 acts like 1.
    EXPECT_FLOAT_EQ(math::PingPong(2.5f, 2), 1.5f);
    EXPECT_FLOAT_EQ(math::PingPong(5, 2), 1);
    EXPECT_FLOAT_EQ(math::PingPong(-0.5f, 2), 0.5f);

    struct AngleCase {
        float current, target, delta;
    };
    // The result lies above -180 and up to 180, so a half turn is reported as +180 whichever way
    // it is given, and 181 becomes -179.
    const AngleCase angles[] = {{10, 350, -20}, {350, 10, 20}, {0, 180, 180}, {0, -180, 180},
                                {0, 540, 180},  {720, 30, 30}, {-10, 10, 20}, {0, 181, -179}};
    for (const AngleCase& c : angles) EXPECT_FLOAT_EQ(math::DeltaAngle(c.current, c.target), c.delta);
    // Goes the short way, 350 + 0.5 * 20 = 360, and isn't wrapped back to 0.
    EXPECT_FLOAT_EQ(math::LerpAngle(350, 10, 0.5f), 360);
    EXPECT_FLOAT_EQ(math::MoveTowardsAngle(350, 10, 5), 355);
    // Once the target is within reach it is returned as given, so the result is 10 and not 370.
    EXPECT_FLOAT_EQ(math::MoveTowardsAngle(350, 10, 50), 10);

    EXPECT_FLOAT_EQ(math::InverseLerp(10, 20, 15), 0.5f);
    EXPECT_FLOAT_EQ(math::InverseLerp(10, 20, 30), 1);
    // A descending range works too: (12 - 20) / (10 - 20) = 0.8. Equal ends give 0, which avoids
    // dividing by zero.
    EXPECT_FLOAT_EQ(math::InverseLerp(20, 10, 12), 0.8f);
    EXPECT_FLOAT_EQ(math::InverseLerp(5, 5, 5), 0);
    EXPECT_FLOAT_EQ(math::Lerp(10, 20, 1.5f), 20);
    EXPECT_FLOAT_EQ(math::LerpUnclamped(10, 20, 1.5f), 25);
    EXPECT_FLOAT_EQ(math::Clamp(5, 0, 3), 3);
    EXPECT_FLOAT_EQ(math::Clamp(5, 10, 3), 10);  // min above max: min wins from below
    EXPECT_EQ(math::Clamp(-5, 0, 3), 0);
    EXPECT_FLOAT_EQ(math::Clamp01(-0.5f), 0);
    EXPECT_FLOAT_EQ(math::MoveTowards(0, 10, 3), 3);
    EXPECT_FLOAT_EQ(math::MoveTowards(0, -10, 3), -3);
    EXPECT_FLOAT_EQ(math::MoveTowards(9, 10, 3), 10);
    EXPECT_FLOAT_EQ(math::SmoothStep(0, 10, 0.5f), 5);
    // The curve is t * t * (3 - 2t): 0.0625 * 2.5 = 0.15625, times the range of 10.
    EXPECT_FLOAT_EQ(math::SmoothStep(0, 10, 0.25f), 1.5625f);

    EXPECT_TRUE(math::Approximately(1.0f, 1.0f + 1e-7f));
    EXPECT_TRUE(math::Approximately(1e6f, 1e6f + 0.5f));  // relative
    // A gap of 1e-5 is too much near 1, although 0.5 was accepted near a million.
    EXPECT_FALSE(math::Approximately(1.0f, 1.00001f));
    EXPECT_FALSE(math::Approximately(0.0f, 1e-5f));
    EXPECT_TRUE(math::Approximately(0.0f, 0.0f));
}

TEST(ScalarTest, SmoothDampApproachesWithoutOvershoot) {
    const float dt = 1.0f / 60.0f;
    float value = 0;
    float velocity = 0;
    float previous = value;
    for (int frame = 0; frame < 300; ++frame) {
        // The velocity is read and updated by each call, so the caller must keep it between
        // frames. The 300 frames are 5 seconds, long compared with the 0.3 smoothing time.
        value = math::SmoothDamp(value, 10, velocity, 0.3f, dt);
        ASSERT_GE(value, previous) << frame;  // monotonic
        ASSERT_LE(value, 10) << frame;        // never past the target
        previous = value;
    }
    EXPECT_NEAR(value, 10, 1e-3f);
    EXPECT_NEAR(velocity, 0, 1e-2f);

    // Speed limit: no frame moves more than maxSpeed * dt.
    value = 0;
    // Velocity left over from the previous run would distort this one, so it is reset along with
    // the value.
    velocity = 0;
    for (int frame = 0; frame < 60; ++frame) {
        float next = math::SmoothDamp(value, 100, velocity, 0.1f, dt, 5);
        ASSERT_LE(next - value, 5 * dt + 1e-4f) << frame;
        value = next;
    }
    // One second at a limit of 5 allows at most 5 units, so more than 4 shows the limit is nearly
    // reached and not just respected.
    EXPECT_GT(value, 4);  // but it does move at about that speed

    // Moving down works the same way.
    value = 10;
    velocity = 0;
    for (int frame = 0; frame < 300; ++frame) value = math::SmoothDamp(value, -10, velocity, 0.2f, dt);
    EXPECT_NEAR(value, -10, 1e-3f);

    // No time passes: nothing moves.
    velocity = 3;
    // A zero time step must not divide by zero, and the velocity has to survive it so that motion
    // resumes unchanged.
    EXPECT_FLOAT_EQ(math::SmoothDamp(1, 5, velocity, 0.3f, 0), 1);
    EXPECT_FLOAT_EQ(velocity, 3);
}

}  // namespace
}  // namespace engine
