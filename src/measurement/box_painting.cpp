// BLEDataManager: the attention picture. A grey backdrop shows the whole picture; 60 pieces
// (10 × 6, reading order) show one cell each in colour once their protocol step succeeded.
#include <array>
#include <charconv>

#include "measurement/ble_data_manager.h"
#include "platform/base/call_trace.h"
#include "shell/kzc_manager.h"

namespace kzc::measurement {

namespace {

constexpr int kColumns = 10;
constexpr float kPieceStepX = 150.0f;
constexpr float kPieceStepY = 187.5f;
constexpr float kCellWidth = 0.1f;
constexpr float kCellHeight = 0.16666667f;
constexpr int kPictureCount = 13;

// "Scenery/Scenery" and the picture number in five digits.
std::string sceneryPath(int n) {
    // Pads with zeros on the left up to five digits: 7 gives Scenery/Scenery00007 and 12 gives
    // Scenery/Scenery00012.
    std::array<char, 8> digits{};
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), n);
    std::string number(digits.data(), end);
    if (number.size() < 5) number.insert(0, 5 - number.size(), '0');
    return "Scenery/Scenery" + number;
}

}  // namespace

// Makes a new picture: draws its number, clones the pieces, then loads the textures. The cloning
// must come before LoadColorImages(), which walks the slots filled here.
void BLEDataManager::BoxPaintingInit() {
    kzc::CallTrace::note("BoxPaintingInit");
    externalI = 0;
    if (BM) BM->ShowBoxPainting();
    engine::Engine& e = engine::Engine::current();
    const int n = e.application().randomRange(0, kPictureCount);
    if (colorRawImagePieces.size() < static_cast<std::size_t>(PIECE_CNT))
        colorRawImagePieces.resize(PIECE_CNT);

    engine::Object* container = imagesContainer.get();
    engine::Object* templ = pieceTemplate.get();
    // Without a container or a template no pieces are cloned, but the grey backdrop is still
    // loaded.
    if (container && templ) {
        const engine::Vec2 corner = container->rect.offsetMin;
        for (int i = 0; i < PIECE_CNT; ++i) {
            engine::Object* piece = e.instantiate(*templ, container);
            piece->name = "Piece" + std::to_string(i);
            // Column is i % 10 and row is i / 10, with y falling row by row. Piece 23 is column 3,
            // row 2: x = 450 - corner.x and y = corner.y - 375.
            piece->transform.localPosition = {kPieceStepX * static_cast<float>(i % kColumns) - corner.x,
                                              corner.y - kPieceStepY * static_cast<float>(i / kColumns), 0};
            piece->transform.localEulerAngles = {};
            piece->transform.localScale = {1, 1, 1};
            colorRawImagePieces[static_cast<std::size_t>(i)] = piece->getComponent<engine::RawImage>();
        }
        // The rim is drawn over the pieces: keep it the container's last child.
        if (engine::Object* r = rim.get(); r && r->parent() == container) r->setAsLastSibling();
    }

    const std::string path = sceneryPath(n);
    LoadGrayImage(path);
    LoadColorImages(path);
    // Starts at 4 in BackgroundPhase(). The rest phase's start and the ends of the rest and
    // attention phases bring it to 3, 2 and 1, each preparing one more picture; the end of the
    // concentration phase brings it to 0 and prepares none.
    if (picturesAhead_ > 0 && --picturesAhead_ > 0) PrepareNextPicture();
}

void BLEDataManager::PrepareNextPicture() {
    engine::Engine& e = engine::Engine::current();
    // The range must stay the same as in BoxPaintingInit()'s draw, or the texture loaded ahead
    // would not be the one drawn next.
    e.resources().preloadTexture(sceneryPath(e.application().peekRandomRange(0, kPictureCount)));
}

void BLEDataManager::LoadGrayImage(const std::string& path) {
    if (grayRawImage) grayRawImage->texture = engine::Engine::current().resources().loadTexture(path);
}

void BLEDataManager::LoadColorImages(const std::string& path) {
    // One texture shared by all pieces, each showing its own cell (row 0 the top sixth).
    std::shared_ptr<engine::Texture> texture = engine::Engine::current().resources().loadTexture(path);
    for (std::size_t k = 0; k < colorRawImagePieces.size() && k < static_cast<std::size_t>(PIECE_CNT); ++k) {
        engine::RawImage* piece = colorRawImagePieces[k].get();
        if (!piece) continue;
        const int col = static_cast<int>(k) % kColumns;
        const int row = static_cast<int>(k) / kColumns;
        piece->texture = texture;
        // v is counted from the bottom of the texture, hence the subtraction from 1. Piece 23
        // (column 3, row 2) gets u = 0.3 and v = 1 - 3 × 0.1667 = 0.5, with a width of 0.1 and a
        // height of 0.1667.
        piece->uvRect = {kCellWidth * static_cast<float>(col),
                         1.0f - static_cast<float>(row + 1) * kCellHeight, kCellWidth, kCellHeight};
        // Hidden at first, so that the grey backdrop shows through in this cell.
        piece->gameObject().setActive(false);
    }
}

void BLEDataManager::DestroyImages() {
    kzc::CallTrace::note("DestroyImages");
    for (auto& slot : colorRawImagePieces) {
        if (engine::RawImage* piece = slot.get()) engine::Engine::current().destroy(&piece->gameObject());
    }
}

}  // namespace kzc::measurement
