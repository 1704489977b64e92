// The engine's private fields by their own names, for tests that set or
// inspect states no profile gives (a store missing, tables by hand) or check
// a stage's effect field by field. The one way tests reach inside an engine:
// Fields(engine).m_linearR[i], Fields(engine).m_bReady = 1.
#ifndef TINTARA_TESTS_ENGINEINTERNALS_H
#define TINTARA_TESTS_ENGINEINTERNALS_H

#include <cstdint>
#include <string>
#include <type_traits>

#include "EngineFace.h"
#include "engine/TintaraEngine.h"

namespace tintara::test {

template <typename Engine> struct FieldsOf {
    template <typename T> using Field = std::conditional_t<std::is_const_v<Engine>, const T, T>;
    Field<std::int32_t> &m_bReady;
    Field<std::uint8_t> (&m_linearR)[256];
    Field<std::uint8_t> (&m_linearG)[256];
    Field<std::uint8_t> (&m_linearB)[256];
    Field<float> (&m_coefR)[6];
    Field<float> (&m_coefG)[6];
    Field<float> (&m_coefB)[6];
    Field<float *> &m_pTerms;
    Field<float *> &m_pMatrix;
    Field<std::int32_t> &m_nMatrixCount;
    Field<std::string> &m_strProfile;
    Field<std::uint8_t> (&m_curveR)[256];
    Field<std::uint8_t> (&m_curveG)[256];
    Field<std::uint8_t> (&m_curveB)[256];
};

struct EngineInternals {
    template <typename Engine> static FieldsOf<Engine> Of(Engine &e) {
        return {e.m_bReady,  e.m_linearR,      e.m_linearG,    e.m_linearB,  e.m_coefR,
                e.m_coefG,   e.m_coefB,        e.m_pTerms,     e.m_pMatrix,  e.m_nMatrixCount,
                e.m_strProfile, e.m_curveR,    e.m_curveG,     e.m_curveB};
    }
    // The engine behind the face's.
    static CTintaraEngine &Inner(tintara::Engine &e) { return *e.m_engine; }
    static const CTintaraEngine &Inner(const tintara::Engine &e) { return *e.m_engine; }
};

inline FieldsOf<CTintaraEngine> Fields(CTintaraEngine &engine) { return EngineInternals::Of(engine); }
inline FieldsOf<const CTintaraEngine> Fields(const CTintaraEngine &engine) { return EngineInternals::Of(engine); }
inline FieldsOf<CTintaraEngine> Fields(tintara::Engine &engine) { return Fields(EngineInternals::Inner(engine)); }
inline FieldsOf<const CTintaraEngine> Fields(const tintara::Engine &engine) {
    return Fields(EngineInternals::Inner(engine));
}

} // namespace tintara::test

#endif
