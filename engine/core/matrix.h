#pragma once
// 4x4 float matrix stored column-major (element (row, col) at index col * 4 + row), acting on column
// vectors: TRS(t, r, s) * p scales, then rotates, then translates p; a * b applies b first.
#include <array>

#include "engine/core/quaternion.h"
#include "engine/core/vector.h"

namespace engine {

class Matrix4x4 {
public:
    // All zero; identity is the named constant.
    constexpr Matrix4x4() = default;
    // Columns, as the storage order reads.
    constexpr Matrix4x4(Vector4 column0, Vector4 column1, Vector4 column2, Vector4 column3)
        : _m{column0.x, column0.y, column0.z, column0.w, column1.x, column1.y, column1.z, column1.w,
             column2.x, column2.y, column2.z, column2.w, column3.x, column3.y, column3.z, column3.w} {}

    static const Matrix4x4 identity, zero;

    constexpr float operator()(int row, int column) const { return _m[column * 4 + row]; }
    constexpr float& operator()(int row, int column) { return _m[column * 4 + row]; }
    // Flat column-major index 0..15.
    constexpr float operator[](int index) const { return _m[index]; }
    constexpr float& operator[](int index) { return _m[index]; }

    constexpr Vector4 GetColumn(int column) const {
        return {_m[column * 4], _m[column * 4 + 1], _m[column * 4 + 2], _m[column * 4 + 3]};
    }
    constexpr Vector4 GetRow(int row) const { return {_m[row], _m[4 + row], _m[8 + row], _m[12 + row]}; }
    constexpr void SetColumn(int column, Vector4 v) {
        for (int row = 0; row < 4; ++row) _m[column * 4 + row] = v[row];
    }
    constexpr void SetRow(int row, Vector4 v) {
        for (int column = 0; column < 4; ++column) _m[column * 4 + row] = v[column];
    }

    constexpr Vector3 GetPosition() const { return {_m[12], _m[13], _m[14]}; }
    // Rotation of the upper 3x3 with scale divided out; meaningful for TRS matrices (skew is approximated).
    Quaternion rotation() const;
    // Lengths of the basis columns; a mirrored matrix reports its mirror as a negative x scale.
    Vector3 lossyScale() const;
    float determinant() const;
    Matrix4x4 transpose() const;
    Matrix4x4 inverse() const { return Inverse(*this); }
    bool isIdentity() const;

    // Full projective transform: divides by the resulting w.
    Vector3 MultiplyPoint(Vector3 point) const;
    // Affine transform, ignoring the bottom row: the fast path for TRS matrices.
    constexpr Vector3 MultiplyPoint3x4(Vector3 p) const {
        return {_m[0] * p.x + _m[4] * p.y + _m[8] * p.z + _m[12], _m[1] * p.x + _m[5] * p.y + _m[9] * p.z + _m[13],
                _m[2] * p.x + _m[6] * p.y + _m[10] * p.z + _m[14]};
    }
    // Directions: the upper 3x3 only, translation ignored.
    constexpr Vector3 MultiplyVector(Vector3 v) const {
        return {_m[0] * v.x + _m[4] * v.y + _m[8] * v.z, _m[1] * v.x + _m[5] * v.y + _m[9] * v.z,
                _m[2] * v.x + _m[6] * v.y + _m[10] * v.z};
    }

    static Matrix4x4 TRS(Vector3 position, Quaternion rotation, Vector3 scale);
    static Matrix4x4 Translate(Vector3 position) { return TRS(position, Quaternion::identity, Vector3::one); }
    static Matrix4x4 Rotate(Quaternion rotation) { return TRS(Vector3::zero, rotation, Vector3::one); }
    static Matrix4x4 Scale(Vector3 scale) { return TRS(Vector3::zero, Quaternion::identity, scale); }
    // General inverse by cofactors; a singular matrix yields the zero matrix.
    static Matrix4x4 Inverse(const Matrix4x4& m);

    friend Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b);
    friend constexpr Vector4 operator*(const Matrix4x4& m, Vector4 v) {
        return {m._m[0] * v.x + m._m[4] * v.y + m._m[8] * v.z + m._m[12] * v.w,
                m._m[1] * v.x + m._m[5] * v.y + m._m[9] * v.z + m._m[13] * v.w,
                m._m[2] * v.x + m._m[6] * v.y + m._m[10] * v.z + m._m[14] * v.w,
                m._m[3] * v.x + m._m[7] * v.y + m._m[11] * v.z + m._m[15] * v.w};
    }
    // Column by column with the vectors' approximate rule, like every other value type here.
    friend constexpr bool operator==(const Matrix4x4& a, const Matrix4x4& b) {
        for (int column = 0; column < 4; ++column) {
            if (!(a.GetColumn(column) == b.GetColumn(column))) return false;
        }
        return true;
    }

private:
    std::array<float, 16> _m{};
};

inline constexpr Matrix4x4 Matrix4x4::identity{
    {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
inline constexpr Matrix4x4 Matrix4x4::zero{};

}  // namespace engine
