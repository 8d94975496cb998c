/*
 * Runs an MPEG-4 encoder and decoder pair on an xvidcore library that is loaded at run time. Open
 * fetches the shared library entry, then creates both instances. Encode fills a buffer sized for
 * the current screen, and Decode replaces the kept picture that Picture copies out. lock_ is held
 * for the whole of each codec call and each teardown, so an instance cannot be destroyed while a
 * frame is inside it. The private create and destroy helpers take no lock themselves and rely on
 * their caller holding it.
 */
#include "messenger/peer/PobbleXvid.h"

#include <dlfcn.h>
#include <xvid.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace kal {

namespace {

using XvidEntry = int (*)(void* handle, int operation, void* param1, void* param2);

// The smallest output area that an encoder gets, so that a tiny screen's first key frame
// (VOL header and all) always fits.
constexpr std::size_t kMinEncodedArea = 64 * 1024;

// At the limit a picture takes 8192 × 8192 × 4 = 268435456 bytes, which still fits the int lengths
// and strides that xvid's structures carry.
bool SizeAllowed(int width, int height) {
    return width > 0 && height > 0 && width <= TPobbleXVIDReostClass::kMaxSide &&
           height <= TPobbleXVIDReostClass::kMaxSide;
}

}  // namespace

// A loaded codec library with its entries; kept for the rest of the run, one per name.
struct TPobbleXVIDReostClass::Library {
    void* handle = nullptr;
    // The entries stay null when dlsym finds no such export, so they are checked before an
    // instance is created.
    XvidEntry global = nullptr;
    XvidEntry encore = nullptr;
    XvidEntry decore = nullptr;
    // Stays false when xvid_global is missing or refuses the initialisation; Open and
    // ReopenEncoder then fail.
    bool initialised = false;
};

namespace {

// The returned pointer stays valid for the rest of the run: map nodes do not move when others are
// added, and nothing erases an entry or closes a handle. The function's own lock covers several
// codec objects loading at the same time.
const TPobbleXVIDReostClass::Library* LoadLibraryOnce(const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, TPobbleXVIDReostClass::Library> loaded;
    std::lock_guard guard(lock);
    if (auto it = loaded.find(name); it != loaded.end()) return &it->second;
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;  // looked for again at the next Open
    TPobbleXVIDReostClass::Library library;
    library.handle = handle;
    library.global = reinterpret_cast<XvidEntry>(dlsym(handle, "xvid_global"));
    library.encore = reinterpret_cast<XvidEntry>(dlsym(handle, "xvid_encore"));
    library.decore = reinterpret_cast<XvidEntry>(dlsym(handle, "xvid_decore"));
    // xvidcore wants its global initialisation before any instance is created. It runs once per
    // library name, because the result is stored with the entry.
    if (library.global != nullptr) {
        xvid_gbl_init_t init{};
        init.version = static_cast<int>(MakeVersion(1, 0, 0));
        library.initialised = library.global(nullptr, XVID_GBL_INIT, &init, nullptr) == 0;
    }
    return &loaded.emplace(name, library).first->second;
}

}  // namespace

TPobbleXVIDReostClass::TPobbleXVIDReostClass(std::string library)
    : libraryName_(std::move(library)) {}

TPobbleXVIDReostClass::~TPobbleXVIDReostClass() { Close(); }

bool TPobbleXVIDReostClass::Open(int width, int height) {
    std::lock_guard guard(lock_);
    // The old pair goes before the new size is checked, so a refused size leaves an open codec
    // closed.
    if (opened_) DestroyLocked();
    if (!SizeAllowed(width, height)) return false;
    const Library* library = LoadLibraryOnce(libraryName_);
    if (library == nullptr) return false;
    library_ = library;
    if (library->encore == nullptr || library->decore == nullptr || !library->initialised)
        return false;
    // When only the decoder fails, the encoder already exists; DestroyLocked frees whichever of
    // the two was made.
    if (!CreateEncoder(width, height) || !CreateDecoder()) {
        DestroyLocked();
        return false;
    }
    opened_ = true;
    return true;
}

// Replaces only the encoder, so the decoder keeps its reference frames and announced size. When
// creation fails, encoder_ stays null and Encode returns -1 until a later call succeeds.
bool TPobbleXVIDReostClass::ReopenEncoder(int width, int height) {
    std::lock_guard guard(lock_);
    if (library_ == nullptr || !library_->initialised || library_->encore == nullptr) return false;
    if (!SizeAllowed(width, height)) return false;
    if (encoder_ != nullptr) library_->encore(encoder_, XVID_ENC_DESTROY, nullptr, nullptr);
    encoder_ = nullptr;
    return CreateEncoder(width, height);
}

void TPobbleXVIDReostClass::Close() {
    std::lock_guard guard(lock_);
    DestroyLocked();
}

// Call with lock_ held. Clearing the handles makes a second call harmless, which the destructor
// needs after an explicit Close. The last picture and its size are kept, so Picture still answers
// afterwards.
void TPobbleXVIDReostClass::DestroyLocked() {
    opened_ = false;
    if (library_ != nullptr && encoder_ != nullptr)
        library_->encore(encoder_, XVID_ENC_DESTROY, nullptr, nullptr);
    if (library_ != nullptr && decoder_ != nullptr)
        library_->decore(decoder_, XVID_DEC_DESTROY, nullptr, nullptr);
    encoder_ = nullptr;
    decoder_ = nullptr;
}

// Call with lock_ held and encoder_ null, since the handle is overwritten without a destroy.
bool TPobbleXVIDReostClass::CreateEncoder(int width, int height) {
    xvid_enc_create_t create{};
    create.version = static_cast<int>(version_);
    create.profile = kProfile;
    create.width = width;
    create.height = height;
    create.max_key_interval = kMaxKeyInterval;
    if (library_->encore(nullptr, XVID_ENC_CREATE, &create, nullptr) != 0) return false;
    encoder_ = create.handle;
    width_ = width;
    height_ = height;
    // 1024 × 768 gets 3145728 bytes, while 100 × 100 would need only 40000 and gets the minimum of
    // 65536. The assign may move the storage, so a pointer taken earlier from EncodedBuffer must
    // be fetched again.
    encoded_.assign(
        std::max<std::size_t>(static_cast<std::size_t>(width) * height * 4, kMinEncodedArea), 0);
    return encoder_ != nullptr;
}

bool TPobbleXVIDReostClass::CreateDecoder() {
    xvid_dec_create_t create{};
    create.version = static_cast<int>(version_);
    if (library_->decore(nullptr, XVID_DEC_CREATE, &create, nullptr) != 0) return false;
    decoder_ = create.handle;
    // A new decoder has seen no VOL header; forgetting the old size keeps Decode from offering it
    // an output picture too early.
    pictureWidth_ = pictureHeight_ = 0;
    return decoder_ != nullptr;
}

bool TPobbleXVIDReostClass::Opened() const {
    std::lock_guard guard(lock_);
    return opened_;
}

int TPobbleXVIDReostClass::Width() const {
    std::lock_guard guard(lock_);
    return width_;
}

int TPobbleXVIDReostClass::Height() const {
    std::lock_guard guard(lock_);
    return height_;
}

int TPobbleXVIDReostClass::Encode(const std::uint8_t* bgrx, int stride, bool keyFrame) {
    std::lock_guard guard(lock_);
    // A stride below one row of pixels would make the encoder read past the rows: a width of 1024
    // needs at least 4096.
    if (!opened_ || encoder_ == nullptr || bgrx == nullptr || stride < width_ * 4) return -1;
    xvid_enc_frame_t frame{};
    frame.version = static_cast<int>(version_);
    frame.vol_flags = kVolFlags;
    frame.vop_flags = kVopFlags;
    frame.motion = kMotionFlags;
    frame.input.csp = XVID_CSP_BGRA;
    frame.input.plane[0] = const_cast<std::uint8_t*>(bgrx);
    frame.input.stride[0] = stride;
    // AUTO leaves the choice of frame type to the encoder, which still inserts a key frame by
    // itself after at most kMaxKeyInterval frames.
    frame.type = keyFrame ? XVID_TYPE_IVOP : XVID_TYPE_AUTO;
    frame.quant = kQuantiser;
    frame.bitstream = encoded_.data();
    frame.length = static_cast<int>(encoded_.size());
    return library_->encore(encoder_, XVID_ENC_ENCODE, &frame, nullptr);
}

bool TPobbleXVIDReostClass::Decode(const std::uint8_t* bits, std::size_t length, int width,
                                   int height) {
    std::lock_guard guard(lock_);
    // The upper bound on length exists because xvid takes it as an int.
    if (!opened_ || decoder_ == nullptr || bits == nullptr || length == 0 || length > INT32_MAX ||
        !SizeAllowed(width, height))
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> out(rowBytes * height);
    bool shown = false;
    std::size_t used = 0;
    // Whatever the stream's VOL says, the decoder writes only into a picture of the size it
    // last announced; pictures of another size than the header's are not drawn.
    while (used < length) {
        xvid_dec_frame_t frame{};
        frame.version = static_cast<int>(version_);
        frame.general = 0;
        frame.bitstream = const_cast<std::uint8_t*>(bits + used);
        frame.length = static_cast<int>(length - used);
        const bool sizeKnown = pictureWidth_ == width && pictureHeight_ == height;
        // With XVID_CSP_NULL the decoder consumes the data but writes no pixels. For a key frame
        // the first call therefore reads the VOL header, and the second, with the size now known,
        // fills out.
        frame.output.csp = sizeKnown ? XVID_CSP_BGRA : XVID_CSP_NULL;
        frame.output.plane[0] = out.data();
        frame.output.stride[0] = static_cast<int>(rowBytes);
        xvid_dec_stats_t stats{};
        stats.version = static_cast<int>(version_);
        const int consumed = library_->decore(decoder_, XVID_DEC_DECODE, &frame, &stats);
        // An error or a call without progress ends the loop, which would otherwise repeat on the
        // same bytes for ever.
        if (consumed <= 0) break;
        used += static_cast<std::size_t>(consumed);
        if (stats.type == XVID_TYPE_VOL) {
            pictureWidth_ = stats.data.vol.width;
            pictureHeight_ = stats.data.vol.height;
            continue;
        }
        // Positive types are coded pictures; zero means that nothing came out.
        if (stats.type > 0 && sizeKnown) shown = true;
    }
    // Only a finished picture replaces the kept one, so after a failed frame the viewer goes on
    // showing the previous image.
    if (shown) {
        picture_ = std::move(out);
        shownWidth_ = width;
        shownHeight_ = height;
    }
    return shown;
}

// Returns a copy made under the lock, so the caller can draw it while another thread decodes the
// next frame.
std::vector<std::uint8_t> TPobbleXVIDReostClass::Picture(int* width, int* height) const {
    std::lock_guard guard(lock_);
    if (width != nullptr) *width = shownWidth_;
    if (height != nullptr) *height = shownHeight_;
    return picture_;
}

}  // namespace kal
