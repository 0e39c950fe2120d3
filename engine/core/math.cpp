/*
 * Implements rotations, 4x4 matrices, colour texts, a damped scalar and a ray test against a box.
 * Rotations and matrices meet in Basis: a quaternion is expanded to it for Euler angles and TRS,
 * while LookRotation and Matrix4x4::rotation come back from it through QuaternionFromBasis.
 * Several functions answer degenerate input, such as a zero vector or a singular matrix, with a
 * fixed result like identity or zero instead of NaN. No function keeps state between calls; the
 * velocity of SmoothDamp is held by its caller.
 */
#include "engine/core/math.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

namespace engine {
namespace {

constexpr double kDegToRadD = std::numbers::pi / 180.0;
constexpr double kRadToDegD = 180.0 / std::numbers::pi;

// Rotation part of a (possibly non-unit) quaternion as a row-major 3x3, in double because eulerAngles and
// the matrix round trips lose visible precision in float near the poles.
struct Basis {
    double m[3][3];
};

// The usual expansion has the factor 2; using 2 / |q|² instead makes a non-unit quaternion give
// the same rotation as its normalized form. For (0, 0, 1, 1) the norm is 2 and s is 1, so m00 = 0
// and m10 = 1: x turns into y, a quarter turn about z.
Basis BasisFromQuaternion(Quaternion q) {
    double x = q.x, y = q.y, z = q.z, w = q.w;
    double norm = x * x + y * y + z * z + w * w;
    // A zero quaternion gets s = 0, which leaves the identity matrix.
    double s = norm > 0.0 ? 2.0 / norm : 0.0;
    Basis b;
    b.m[0][0] = 1.0 - s * (y * y + z * z);
    b.m[0][1] = s * (x * y - w * z);
    b.m[0][2] = s * (x * z + w * y);
    b.m[1][0] = s * (x * y + w * z);
    b.m[1][1] = 1.0 - s * (x * x + z * z);
    b.m[1][2] = s * (y * z - w * x);
    b.m[2][0] = s * (x * z - w * y);
    b.m[2][1] = s * (y * z + w * x);
    b.m[2][2] = 1.0 - s * (x * x + y * y);
    return b;
}

// Orthonormal basis to quaternion, choosing the pivot on the largest diagonal term so no branch divides
// by a small number.
Quaternion QuaternionFromBasis(const Basis& b) {
    const auto& m = b.m;
    double trace = m[0][0] + m[1][1] + m[2][2];
    double x, y, z, w;
    // For a rotation the trace is 4w² - 1, so a positive trace means |w| is above 0.5 and s = 4w
    // is above 2. A quarter turn about z has trace 1, s = 2.828 and w = z = 0.707.
    if (trace > 0.0) {
        double s = std::sqrt(trace + 1.0) * 2.0;
        w = 0.25 * s;
        x = (m[2][1] - m[1][2]) / s;
        y = (m[0][2] - m[2][0]) / s;
        z = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        // Here s is 4x. A half turn about x has the diagonal (1, -1, -1), which gives s = 4, x = 1
        // and zero for the rest. The two branches below do the same for y and z.
        double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2.0;
        w = (m[2][1] - m[1][2]) / s;
        x = 0.25 * s;
        y = (m[0][1] + m[1][0]) / s;
        z = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2.0;
        w = (m[0][2] - m[2][0]) / s;
        x = (m[0][1] + m[1][0]) / s;
        y = 0.25 * s;
        z = (m[1][2] + m[2][1]) / s;
    } else {
        double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2.0;
        w = (m[1][0] - m[0][1]) / s;
        x = (m[0][2] + m[2][0]) / s;
        y = (m[1][2] + m[2][1]) / s;
        z = 0.25 * s;
    }
    // Removes the length error left by a basis that is not quite orthonormal.
    double length = std::sqrt(x * x + y * y + z * z + w * w);
    return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length),
            static_cast<float>(w / length)};
}

// The columns are where the x, y and z axes end up. They must be unit vectors at right angles for
// the result to be a rotation; nothing here corrects them.
Basis BasisFromColumns(Vector3 c0, Vector3 c1, Vector3 c2) {
    Basis b;
    for (int row = 0; row < 3; ++row) {
        b.m[row][0] = c0[row];
        b.m[row][1] = c1[row];
        b.m[row][2] = c2[row];
    }
    return b;
}

// Degrees into [0, 360); float rounding of 359.99999... would otherwise report 360.
float WrapDegrees(double radians) {
    // fmod keeps the sign of its input, so -90 stays -90 here and becomes 270 on the next line.
    double degrees = std::fmod(radians * kRadToDegD, 360.0);
    if (degrees < 0.0) degrees += 360.0;
    float wrapped = static_cast<float>(degrees) + 0.0f;  // + 0 turns -0 into 0
    return wrapped >= 360.0f ? 0.0f : wrapped;
}

}  // namespace

// ---- Quaternion ----

Quaternion Quaternion::Normalize(Quaternion q) {
    float length = std::sqrt(Dot(q, q));
    // Covers the zero quaternion, where the division below would give NaN.
    if (length < 1e-10f) return identity;
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

// The conjugate divided by the squared length, so q * Inverse(q) is the identity for non-unit q
// too. A zero quaternion has no inverse and gives identity.
Quaternion Quaternion::Inverse(Quaternion q) {
    float sqr = Dot(q, q);
    if (sqr == 0.0f) return identity;
    return {-q.x / sqr, -q.y / sqr, -q.z / sqr, q.w / sqr};
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
    // atan2 of the relative rotation stays accurate for small angles, where acos of the dot flattens out.
    Quaternion r = Inverse(a) * b;
    double vector = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z);
    // q and -q are the same rotation; fabs gives both the same angle, which lies in 0 to 180. The
    // lengths of the inputs cancel out in the ratio that atan2 takes.
    return static_cast<float>(2.0 * std::atan2(vector, std::fabs(double(r.w))) * kRadToDegD);
}

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
    Vector3 unit = axis.normalized();
    // A zero axis names no direction to turn about, so the result is no rotation.
    if (unit.sqrMagnitude() == 0.0f) return identity;
    // A quaternion holds half the angle: 90 degrees about z gives (0, 0, sin 45°, cos 45°) = (0,
    // 0, 0.707, 0.707).
    double half = degrees * kDegToRadD * 0.5;
    float s = static_cast<float>(std::sin(half));
    return {unit.x * s, unit.y * s, unit.z * s, static_cast<float>(std::cos(half))};
}

// About fixed axes the turns apply in the order z, x, y. Writing the product out means the result
// is rounded to float only once, at the end. With x and z at 0 it reduces to (0, sin(y/2), 0,
// cos(y/2)).
Quaternion Quaternion::Euler(float x, float y, float z) {
    // Expanded AngleAxis(y, up) * AngleAxis(x, right) * AngleAxis(z, forward), in double.
    double hx = x * kDegToRadD * 0.5, hy = y * kDegToRadD * 0.5, hz = z * kDegToRadD * 0.5;
    double sx = std::sin(hx), cx = std::cos(hx);
    double sy = std::sin(hy), cy = std::cos(hy);
    double sz = std::sin(hz), cz = std::cos(hz);
    return {static_cast<float>(cy * sx * cz + sy * cx * sz), static_cast<float>(sy * cx * cz - cy * sx * sz),
            static_cast<float>(cy * cx * sz - sy * sx * cz), static_cast<float>(cy * cx * cz + sy * sx * sz)};
}

Vector3 Quaternion::eulerAngles() const {
    // The rotation matrix is Ry * Rx * Rz, so row 1 column 2 is -sin(x), and (m02, m22), (m10, m11) are
    // (sin y, cos y) and (sin z, cos z) scaled by cos x.
    Basis b = BasisFromQuaternion(*this);
    const auto& m = b.m;
    // Taken as a length, cos x cannot be negative, so x lands between -90 and 90 before wrapping
    // and y and z absorb the rest. Angles therefore need not come back as given: (100, 0, 0)
    // returns as about (80, 180, 180), the same rotation.
    double cosX = std::hypot(m[1][0], m[1][1]);
    double x = std::atan2(-m[1][2], cosX);
    // Near a pole y and z turn about the same axis; put the whole turn in y, as callers expect z = 0 there.
    // The threshold sits well above the float noise of a unit quaternion (about 1e-7).
    double y = cosX > 1e-5 ? std::atan2(m[0][2], m[2][2]) : std::atan2(-m[2][0], m[0][0]);
    // z from what is left after undoing y and x, so it absorbs the error in y instead of adding to it.
    double sy = std::sin(y), cy = std::cos(y), sx = std::sin(x), cx = std::cos(x);
    // n00 and n10 are cos z and sin z: the first column of what is left after multiplying the
    // matrix by the inverse of Ry and then of Rx.
    double n00 = cy * m[0][0] - sy * m[2][0];
    double n10 = cx * m[1][0] + sx * (sy * m[0][0] + cy * m[2][0]);
    double z = std::atan2(n10, n00);
    return {WrapDegrees(x), WrapDegrees(y), WrapDegrees(z)};
}

// Reverses AngleAxis: w is cos(angle / 2) and the vector part is the axis times sin(angle / 2).
// The angle runs from 0 to 360, because w may be negative; -q gives the opposite axis and 360
// minus the angle.
void Quaternion::ToAngleAxis(float& angle, Vector3& axis) const {
    Quaternion q = normalized();
    // Rounding can push w slightly past 1, where acos and the square root below would give NaN.
    double w = std::clamp(double(q.w), -1.0, 1.0);
    angle = static_cast<float>(2.0 * std::acos(w) * kRadToDegD);
    double s = std::sqrt(1.0 - w * w);
    // With no turn, or a full one, the axis is undefined; a fixed unit vector is returned so that
    // callers do not receive a division by almost zero.
    if (s < 1e-6) {
        axis = Vector3::right;
        return;
    }
    axis = Vector3{static_cast<float>(q.x / s), static_cast<float>(q.y / s), static_cast<float>(q.z / s)};
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
    Vector3 a = from.normalized();
    Vector3 b = to.normalized();
    if (a.sqrMagnitude() == 0.0f || b.sqrMagnitude() == 0.0f) return identity;
    float dot = Vector3::Dot(a, b);
    // Close to -1 both the cross product and 1 + dot shrink to zero, which leaves the half-way
    // formula below nothing to normalize.
    if (dot < -0.999999f) {
        // Opposite: any axis perpendicular to `from` gives the half turn.
        Vector3 axis = Vector3::Cross(Vector3::right, a);
        // When `from` itself lies along right, the first cross product vanishes, so up is tried
        // instead.
        if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up, a);
        axis.Normalize();
        return {axis.x, axis.y, axis.z, 0.0f};
    }
    // Half-way quaternion: (a x b, 1 + a.b) normalized is the rotation by the angle between them.
    Vector3 c = Vector3::Cross(a, b);
    // From (1, 0, 0) to (0, 1, 0) the cross product is (0, 0, 1) and dot is 0, so (0, 0, 1, 1)
    // normalizes to a 90 degree turn about z.
    return Normalize({c.x, c.y, c.z, 1.0f + dot});
}

// Gives the rotation that takes the forward axis to `forward` and the up axis as near to `up` as a
// right angle allows. `up` need not be of unit length or perpendicular to `forward`.
Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
    Vector3 f = forward.normalized();
    if (f.sqrMagnitude() == 0.0f) return identity;
    Vector3 r = Vector3::Cross(up, f);
    // When up is zero or parallel to forward there is no right vector to build on; the shortest
    // turn onto forward is used and up has no say.
    if (r.sqrMagnitude() < 1e-12f) return FromToRotation(Vector3::forward, f);
    r.Normalize();
    // f and r are unit vectors at right angles, so u needs no normalizing. r x u = f, which makes
    // the determinant +1, as a rotation requires.
    Vector3 u = Vector3::Cross(f, r);
    return QuaternionFromBasis(BasisFromColumns(r, u, f));
}

Quaternion Quaternion::SlerpUnclamped(Quaternion a, Quaternion b, float t) {
    float dot = Dot(a, b);
    // b and -b are the same rotation; taking the one nearer to a keeps the path on the shorter
    // arc.
    if (dot < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        dot = -dot;
    }
    if (dot > 0.9995f) return LerpUnclamped(a, b, t);  // sin(theta) too small to divide by; the arc is straight
    double theta = std::acos(double(dot));
    double sinTheta = std::sin(theta);
    // theta is the angle between the quaternions, half the rotation angle between them. At theta =
    // 60° and t = 0.5 both weights are 0.577; at t = 0 they are 1 and 0. A t outside 0 to 1
    // continues along the same arc.
    float wa = static_cast<float>(std::sin((1.0 - t) * theta) / sinTheta);
    float wb = static_cast<float>(std::sin(t * theta) / sinTheta);
    return Normalize({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
    return SlerpUnclamped(a, b, std::clamp(t, 0.0f, 1.0f));
}

// Blends the components in a straight line and scales back to unit length. Between the ends this
// follows the same arc as SlerpUnclamped, but not at an even speed.
Quaternion Quaternion::LerpUnclamped(Quaternion a, Quaternion b, float t) {
    // Lerp arrives here without the flip made in SlerpUnclamped, so the shorter arc has to be
    // chosen here as well.
    if (Dot(a, b) < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
    return Normalize({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t});
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
    return LerpUnclamped(a, b, std::clamp(t, 0.0f, 1.0f));
}

Quaternion Quaternion::RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta) {
    float angle = Angle(from, to);
    // Avoids dividing by zero below and returns the target exactly.
    if (angle == 0.0f) return to;
    // The step becomes a fraction of the angle left: 90 degrees apart with a maximum of 30 gives t
    // = 1/3. The cap at 1 stops it on the target. A negative maximum gives a negative t and turns
    // away from the target.
    return SlerpUnclamped(from, to, std::min(1.0f, maxDegreesDelta / angle));
}

// ---- Matrix4x4 ----

Matrix4x4 Matrix4x4::TRS(Vector3 position, Quaternion rotation, Vector3 scale) {
    Basis b = BasisFromQuaternion(rotation);
    Matrix4x4 m;
    for (int column = 0; column < 3; ++column) {
        // The scale multiplies whole columns of the rotation, so a point is scaled first, then
        // turned, then moved.
        for (int row = 0; row < 3; ++row) m(row, column) = static_cast<float>(b.m[row][column] * scale[column]);
    }
    m.SetColumn(3, Vector4(position, 1.0f));
    return m;
}

// Applied to a column vector, the product applies b first and then a.
Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 r;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a(row, k) * b(k, column);
            r(row, column) = sum;
        }
    }
    return r;
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 point) const {
    Vector4 v = *this * Vector4(point, 1.0f);
    // With a bottom row of (0, 0, 0, 1) w is 1 and the division changes nothing; a projection
    // needs it. The point must not map to w = 0.
    return Vector3(v) / v.w;
}

Matrix4x4 Matrix4x4::transpose() const {
    Matrix4x4 t;
    for (int row = 0; row < 4; ++row) t.SetColumn(row, GetRow(row));
    return t;
}

namespace {
// Adjugate by cofactors (valid for either storage order, since inverse and transpose commute) and the
// determinant that falls out of it, in double so near-singular TRS matrices still invert cleanly.
double Adjugate(const Matrix4x4& matrix, std::array<double, 16>& inv) {
    std::array<double, 16> m;
    for (int i = 0; i < 16; ++i) m[i] = matrix[i];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // Expands the determinant along m[0] to m[3] with four cofactors already worked out. Dividing
    // inv by it is left to the caller. For the diagonal (2, 3, 4, 1), inv[0] is 12 and the
    // determinant 24, so the inverse starts with 12 / 24 = 0.5.
    return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}
}  // namespace

float Matrix4x4::determinant() const {
    // The adjugate is worked out and dropped here, so asking for the determinant before calling
    // Inverse does the same work twice.
    std::array<double, 16> inv;
    return static_cast<float>(Adjugate(*this, inv));
}

Matrix4x4 Matrix4x4::Inverse(const Matrix4x4& m) {
    std::array<double, 16> inv;
    double det = Adjugate(m, inv);
    // A TRS with a zero scale on one axis is singular and gives the zero matrix, which a caller
    // can test for. The isfinite test catches elements that are infinite or NaN.
    if (det == 0.0 || !std::isfinite(det)) return zero;
    Matrix4x4 r;
    for (int i = 0; i < 16; ++i) r[i] = static_cast<float>(inv[i] / det);
    return r;
}

bool Matrix4x4::isIdentity() const {
    return *this == identity;
}

Vector3 Matrix4x4::lossyScale() const {
    Vector3 c0(GetColumn(0)), c1(GetColumn(1)), c2(GetColumn(2));
    float sx = c0.magnitude();
    // A negative determinant means the matrix mirrors. The matrix does not tell which axis was
    // negated, so x takes the sign: a scale of (1, -1, 1) comes back as (-1, 1, 1).
    if (Vector3::Dot(c0, Vector3::Cross(c1, c2)) < 0.0f) sx = -sx;
    return {sx, c1.magnitude(), c2.magnitude()};
}

Quaternion Matrix4x4::rotation() const {
    Vector3 scale = lossyScale();
    // A zero column has lost its direction, so there is no rotation to read and the divisions
    // below would give NaN.
    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f) return Quaternion::identity;
    Vector3 c0(GetColumn(0)), c1(GetColumn(1)), c2(GetColumn(2));
    // Dividing by the signed x scale also takes out the mirroring, which leaves a proper rotation
    // for QuaternionFromBasis. Shear is not removed.
    return QuaternionFromBasis(BasisFromColumns(c0 / scale.x, c1 / scale.y, c2 / scale.z));
}

// ---- Colour ----

namespace {

struct NamedColor {
    std::string_view name;
    uint32_t rgb;
};

// Values are 0xRRGGBB. Names must be unique apart from case, as the first match wins. The array
// size has to follow the number of entries: a smaller one does not compile and a larger one adds
// blank entries.
constexpr std::array<NamedColor, 23> kNamedColors{{
    {"red", 0xFF0000},    {"cyan", 0x00FFFF},   {"blue", 0x0000FF},    {"darkblue", 0x0000A0}, {"lightblue", 0xADD8E6},
    {"purple", 0x800080}, {"yellow", 0xFFFF00}, {"lime", 0x00FF00},    {"fuchsia", 0xFF00FF},  {"white", 0xFFFFFF},
    {"silver", 0xC0C0C0}, {"grey", 0x808080},   {"gray", 0x808080},    {"black", 0x000000},    {"orange", 0xFFA500},
    {"brown", 0xA52A2A},  {"maroon", 0x800000}, {"green", 0x008000},   {"olive", 0x808000},    {"navy", 0x000080},
    {"teal", 0x008080},   {"aqua", 0x00FFFF},   {"magenta", 0xFF00FF},
}};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts are needed because tolower is undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Accepts a colour name, or # followed by RGB, RGBA, RRGGBB or RRGGBBAA. Nothing is trimmed, so a
// stray space makes the text fail, and a failure gives no partial colour.
std::optional<Color> ParseHtmlColor(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() != '#') {
        for (const NamedColor& named : kNamedColors) {
            if (EqualsIgnoreCase(text, named.name)) {
                // Each cast keeps only the low byte: orange, 0xFFA500, splits into 255, 165 and 0.
                return Color(Color32(uint8_t(named.rgb >> 16), uint8_t(named.rgb >> 8), uint8_t(named.rgb), 255));
            }
        }
        return std::nullopt;
    }
    std::string_view hex = text.substr(1);
    if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8) return std::nullopt;
    std::array<int, 8> digits{};
    for (size_t i = 0; i < hex.size(); ++i) {
        digits[i] = HexDigit(hex[i]);
        if (digits[i] < 0) return std::nullopt;
    }
    // Alpha starts at 255, so the forms without alpha digits are opaque.
    std::array<uint8_t, 4> bytes{0, 0, 0, 255};
    bool shortForm = hex.size() <= 4;
    size_t channels = shortForm ? hex.size() : hex.size() / 2;
    // Multiplying by 17 repeats a digit, as 17 = 16 + 1: F gives 255 and 8 gives 136. In the long
    // form the pair 80 gives 8 * 16 + 0 = 128.
    for (size_t c = 0; c < channels; ++c) {
        // "#F80" means "#FF8800": a single digit is repeated.
        bytes[c] = shortForm ? uint8_t(digits[c] * 17) : uint8_t(digits[2 * c] * 16 + digits[2 * c + 1]);
    }
    return Color(Color32(bytes[0], bytes[1], bytes[2], bytes[3]));
}

// The result has no leading #, which must be added before ParseHtmlColor can read it back. Alpha
// is dropped.
std::string ToHtmlStringRGB(Color c) {
    Color32 b(c);
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", b.r, b.g, b.b);
    return text;
}

std::string ToHtmlStringRGBA(Color c) {
    Color32 b(c);
    char text[10];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", b.r, b.g, b.b, b.a);
    return text;
}

// ---- Scalars ----

float math::SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                       float maxSpeed) {
    // No time has passed, so velocity stays as it is; this also keeps the division by deltaTime
    // below from seeing zero.
    if (deltaTime <= 0.0f) return current;
    // Critically damped spring with the usual polynomial approximation of exp(-omega * dt).
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float originalTarget = target;
    float maxChange = maxSpeed * smoothTime;
    // Speed is limited by limiting the gap the spring sees: with maxSpeed 10 and smoothTime 0.5 it
    // is at most 5. target then moves to match the shortened gap, while originalTarget keeps the
    // real one for the test below.
    change = Clamp(change, -maxChange, maxChange);
    target = current - change;
    // The spring's gap after time t is (change + (velocity + omega * change) * t) * exp(-omega *
    // t); temp is the part that grows with t.
    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * decay;
    // From 0 to 10 at rest, with smoothTime 1 and deltaTime 0.1: omega is 2, decay 0.819 and temp
    // -2, so output is 10 - 12 * 0.819 = 0.17 and velocity 3.28.
    float output = target + (change + temp) * decay;
    // True when output lies beyond the real target as seen from current.
    if ((originalTarget - current > 0.0f) == (output > originalTarget)) {
        // Would have passed the target: stop on it instead.
        output = originalTarget;
        // output has just been set to the target, so the velocity becomes 0 and the next call
        // starts from rest.
        velocity = (output - originalTarget) / deltaTime;
    }
    return output;
}

// ---- Bounds ----

RayHit Bounds::IntersectRay(const Ray& ray) const {
    const Vector3 lo = min();
    const Vector3 hi = max();
    // Each axis gives the stretch of the ray between two faces; enter keeps the latest entry and
    // leave the earliest exit, and the ray meets the box while enter <= leave. Both are multiples
    // of ray.direction, so they are true distances only for a unit direction. For a box from 0 to
    // 1 and a ray from (-1, 0.5, 0.5) along (1, 0, 0), x gives 1 and 2, the other axes pass, and
    // the hit is at 1.
    float enter = -math::kInfinity;
    float leave = math::kInfinity;
    for (int axis = 0; axis < 3; ++axis) {
        const float from = ray.origin[axis];
        const float step = ray.direction[axis];
        if (step == 0.0f) {
            // Parallel to this pair of faces: no division (it would give 0 * inf on a face), just a side test.
            if (from < lo[axis] || from > hi[axis]) return {};
            continue;
        }
        float near = (lo[axis] - from) / step;
        float far = (hi[axis] - from) / step;
        // A ray heading towards lower coordinates meets the hi face first.
        if (near > far) std::swap(near, far);
        enter = std::max(enter, near);
        leave = std::min(leave, far);
        if (enter > leave) return {};
    }
    // If the origin is inside the box, leave is positive and enter negative; the value returned
    // then points back to the face behind the origin.
    if (leave < 0.0f) return {};  // the box lies behind the origin
    // A zero direction is parallel to everything: it "hits" only a box around its origin, right there.
    return {true, enter == -math::kInfinity ? 0.0f : enter};
}

}  // namespace engine
