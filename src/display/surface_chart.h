// One channel's spectrum over time as a coloured surface: 31 rows (30 Hz at z = 0 down to 0 Hz
// at z = 30) by up to 141 time columns (x = 0 the newest second), height 0.2 × value.
#pragma once

#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/scene3d.h"

namespace kzc::display {

class SurfaceChart : public engine::BehaviourOf<SurfaceChart> {
public:
    static constexpr const char* kTypeName = "SurfaceChart";
    static constexpr int kMaxColumns = 141;

    int zSize = 31;
    std::shared_ptr<engine::Mesh> mesh;
    std::vector<engine::Vec3> vertices;
    std::vector<int> triangles;
    std::vector<engine::Color> colors;
    engine::Gradient gradient;
    float minHeight = 0;
    float maxHeight = 10;

    void configure(const engine::SceneData& data) override;
    void Start() override;

    void Init();
    void UpdateChart(const std::vector<double>& yValue, int scopeStartTime, int scopeEndTime, int endTime);
    void DestroyMesh();
};

}  // namespace kzc::display
