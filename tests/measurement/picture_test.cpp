// The picture task: pieces, their layout and cells, the backdrop, destruction.
#include <cmath>
#include <set>

#include "measurement_fixture.h"

namespace kzc::testing {
namespace {

class Picture : public MeasurementScene {};

TEST_F(Picture, InitMakesSixtyHiddenPiecesOverOnePicture) {
    bdm_->externalI = 17;
    const std::size_t loadsBefore = engine_->resources().textureLoads();
    bdm_->BoxPaintingInit();
    EXPECT_EQ(bdm_->externalI, 0);
    EXPECT_TRUE(bdm_->BM->BoxPainting->activeSelf());
    ASSERT_EQ(bdm_->colorRawImagePieces.size(), 60u);
    for (auto& p : bdm_->colorRawImagePieces) {
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->gameObject().activeSelf());
        EXPECT_EQ(p->gameObject().parent(), bdm_->imagesContainer.get());
    }
    auto texture = bdm_->grayRawImage->texture;
    ASSERT_TRUE(texture) << "generated pictures missing under " << KZC_RESOURCES_DIR;
    EXPECT_EQ(texture->width, 1500);
    EXPECT_EQ(texture->height, 1125);
    ASSERT_EQ(texture->path.rfind("Scenery/Scenery000", 0), 0u) << texture->path;
    const int n = std::stoi(texture->path.substr(std::string("Scenery/Scenery").size()));
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 12);
    for (auto& p : bdm_->colorRawImagePieces) EXPECT_EQ(p->texture, texture);
    EXPECT_LE(engine_->resources().textureLoads() - loadsBefore, 2u);
    // The rim stays drawn over the pieces.
    EXPECT_EQ(bdm_->imagesContainer->children().back().get(), bdm_->rim.get());
}

TEST_F(Picture, PieceLayoutAndCells) {
    bdm_->BoxPaintingInit();
    const engine::Vec2 corner = bdm_->imagesContainer->rect.offsetMin;
    struct Case {
        int piece;
        float dx, dy;  // from piece 0
        engine::Rect uv;
    };
    const Case cases[] = {
        {0, 0, 0, {0, 0.8333333f, 0.1f, 0.16666667f}},
        {9, 1350, 0, {0.9f, 0.8333333f, 0.1f, 0.16666667f}},
        {10, 0, -187.5f, {0, 0.6666667f, 0.1f, 0.16666667f}},
        {59, 1350, -937.5f, {0.9f, 0, 0.1f, 0.16666667f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.piece);
        auto* piece = bdm_->colorRawImagePieces[static_cast<std::size_t>(c.piece)].get();
        const engine::Vec3 p = piece->gameObject().transform.localPosition;
        EXPECT_FLOAT_EQ(p.x, c.dx - corner.x);
        EXPECT_FLOAT_EQ(p.y, corner.y + c.dy);
        EXPECT_FLOAT_EQ(p.z, 0);
        EXPECT_EQ(piece->gameObject().transform.localScale, (engine::Vec3{1, 1, 1}));
        EXPECT_NEAR(piece->uvRect.x, c.uv.x, 1e-6);
        EXPECT_NEAR(piece->uvRect.y, c.uv.y, 1e-6);
        EXPECT_NEAR(piece->uvRect.width, c.uv.width, 1e-7);
        EXPECT_NEAR(piece->uvRect.height, c.uv.height, 1e-7);
    }
}

TEST_F(Picture, DestroyRemovesPiecesAndPassesOverEmptySlots) {
    kzc::CaptureLog log;
    bdm_->DestroyImages();  // only empty slots
    bdm_->BoxPaintingInit();
    bdm_->DestroyImages();
    engine_->frame();
    for (auto& p : bdm_->colorRawImagePieces) EXPECT_FALSE(p);
    bdm_->DestroyImages();  // already destroyed
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(bdm_->imagesContainer->childCount(), 2u);  // the rim and the template
}

TEST_F(Picture, EachPictureIsOneOfThirteenAndTheyDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 40; ++i) {
        bdm_->DestroyImages();
        bdm_->BoxPaintingInit();
        seen.insert(bdm_->grayRawImage->texture ? bdm_->grayRawImage->texture->path : "");
        engine_->frame();
    }
    EXPECT_GT(seen.size(), 5u);
    EXPECT_LE(seen.size(), 13u);
    // The generated pictures are different from each other.
    auto a = engine_->resources().loadTexture("Scenery/Scenery00000");
    auto b = engine_->resources().loadTexture("Scenery/Scenery00001");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->rgba, b->rgba);
}

// The next phase's picture may be the one shown now, whose pieces are destroyed only at the
// frame's end: asked for ahead, it is kept for its next load rather than decoded again then.
TEST_F(Picture, APictureAskedForAheadWhileShownIsNotDecodedAgain) {
    auto& resources = engine_->resources();
    auto shown = resources.loadTexture("Scenery/Scenery00003");
    ASSERT_TRUE(shown);
    shown->width = -1;  // marks this decode
    resources.preloadTexture("Scenery/Scenery00003");
    shown.reset();
    auto next = resources.loadTexture("Scenery/Scenery00003");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->width, -1) << "the picture was decoded again";
}

// Without a presenter nobody reads the pixels: a picture has its size from the file's header and
// nothing is decoded, now or ahead.
TEST_F(Picture, WithoutAPresenterAPictureHasItsSizeAndNoPixels) {
    auto& resources = engine_->resources();
    resources.setDecodePixels(false);
    resources.preloadTexture("Scenery/Scenery00005");
    auto texture = resources.loadTexture("Scenery/Scenery00005");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 1500);
    EXPECT_EQ(texture->height, 1125);
    EXPECT_TRUE(texture->rgba.empty());
    EXPECT_FALSE(resources.loadTexture("Scenery/NoSuchPicture"));
}

}  // namespace
}  // namespace kzc::testing
