/*
 * Lists a camera's adjustable controls and sets single ones through V4L2 ioctls. Each exported
 * function opens the node for itself and closes it on return, so no descriptor is kept between
 * calls. A node that cannot be opened gives an empty list or false.
 */
#include "wizard/V4L2Controls.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kal {
namespace {

// The node, open for as long as the object lives.
class Node {
public:
    explicit Node(const std::string& path)
        : fd_(path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
    ~Node() {
        if (fd_ >= 0) ::close(fd_);
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    bool Open() const { return fd_ >= 0; }
    template <class T>
    bool Ask(unsigned long request, T& arg) const {
        int rc;
        // A signal can interrupt the call before it is done; only that error is tried again.
        do rc = ::ioctl(fd_, request, &arg);
        while (rc < 0 && errno == EINTR);
        return rc == 0;
    }

private:
    int fd_;
};

bool Offered(const v4l2_queryctrl& query) {
    // Controls that cannot be changed are left out, and so are types other than integer and
    // boolean, such as menus.
    if (query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) return false;
    return query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN;
}

TV4L2Control ControlOf(const v4l2_queryctrl& query) {
    TV4L2Control control;
    control.Id = query.id;
    control.Name.assign(reinterpret_cast<const char*>(query.name),
                        strnlen(reinterpret_cast<const char*>(query.name), sizeof query.name));
    control.Type = query.type == V4L2_CTRL_TYPE_BOOLEAN ? TV4L2Control::Kind::Boolean
                                                        : TV4L2Control::Kind::Integer;
    control.Minimum = query.minimum;
    control.Maximum = query.maximum;
    // A step of 0 becomes 1, so users of the control can count on a positive step.
    control.Step = query.step > 0 ? query.step : 1;
    control.Default = query.default_value;
    control.Value = query.default_value;
    return control;
}

}  // namespace

std::vector<TV4L2Control> QueryV4L2Controls(const std::string& node) {
    std::vector<TV4L2Control> controls;
    const Node camera(node);
    if (!camera.Open()) return controls;
    v4l2_queryctrl query{};
    // With this flag the driver answers with the next control above the given id and writes its
    // real id back. The flag must therefore be set again after each answer; the loop ends when no
    // further control is found.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (camera.Ask(VIDIOC_QUERYCTRL, query)) {
        if (Offered(query)) {
            TV4L2Control control = ControlOf(query);
            v4l2_control value{};
            value.id = query.id;
            // If the value cannot be read, the control stays in the list with its default, set by
            // ControlOf.
            if (camera.Ask(VIDIOC_G_CTRL, value)) control.Value = value.value;
            controls.push_back(control);
        }
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return controls;
}

bool SetV4L2Control(const std::string& node, std::uint32_t id, std::int32_t value) {
    const Node camera(node);
    if (!camera.Open()) return false;
    v4l2_control control{};
    control.id = id;
    control.value = value;
    return camera.Ask(VIDIOC_S_CTRL, control);
}

}  // namespace kal
