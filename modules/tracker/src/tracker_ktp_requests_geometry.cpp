// Geometry requests of the wire-protocol tracker: track box, display area,
// lens configuration and mounting.
#include "tracker_ktp_request_pattern.h"

using namespace tracker_ktp_request;

namespace {

// P3 only shortens the point3d type name in the validate_package lists below.
const ktp_value_type_t P3 = KTP_VALUE_TYPE_POINT3D;

// One u32 answer into *out.
template <typename Build>
tracker_error_t read_u32(tracker_ktp_t* t, const char* name, uint32_t* out, Build build) {
    // *out is written only after one_value accepts a single u32 value, so on any failure it keeps
    // the caller's value. out itself is not checked for null; both callers check it first.
    return query(t, name, TRACKER_KTP_REQUEST_TIMEOUT_US, build, [&](const ktp_package_t& r) {
        const ktp_value_t* v;
        if (one_value(t, r, KTP_VALUE_TYPE_U32, &v)) return TRACKER_ERROR_INTERNAL;
        *out = v->data.u32;
        return TRACKER_ERROR_NO_ERROR;
    });
}

}  // namespace

tracker_error_t tracker_ktp_t::get_track_box(tracker_track_box_t* track_box) {
    if (!track_box) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_info_get_head_movement_box(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            // All eight values must be point3d, one per corner. They are checked before any corner
            // is written, so a rejected answer leaves *track_box unchanged.
            if (validate_package(&r, P3, P3, P3, P3, P3, P3, P3, P3)) return TRACKER_ERROR_INTERNAL;
            // Corners map by position: values[i] goes to corners[i] for i from 0 to 7.
            for (int i = 0; i < 8; ++i) track_box->corners[i] = from_wire(r.values[i].data.point3d);
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t tracker_ktp_t::get_display_area(tracker_display_area_t* area) {
    if (!area) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_xconfig_get(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            // Three points arrive in the order top left, top right, bottom left, and the same
            // order is sent by set_display_area.
            if (validate_package(&r, P3, P3, P3)) return TRACKER_ERROR_INTERNAL;
            area->top_left = from_wire(r.values[0].data.point3d);
            area->top_right = from_wire(r.values[1].data.point3d);
            area->bottom_left = from_wire(r.values[2].data.point3d);
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t tracker_ktp_t::set_display_area(const tracker_display_area_t* area) {
    if (!area) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    // A point that point_fits rejects gives INVALID_PARAMETER, while a null area gives INTERNAL.
    // In both cases nothing is sent.
    if (!point_fits(area->top_left) || !point_fits(area->top_right) || !point_fits(area->bottom_left))
        return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    // The points are converted into locals before command, so the builder lambda can pass their
    // addresses.
    const ktp_point3d_t tl = to_wire(area->top_left), tr = to_wire(area->top_right), bl = to_wire(area->bottom_left);
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US,
                   [&](uint32_t id, void* b, uint32_t n) { return ktp_xconfig_set(id, &tl, &tr, &bl, b, n); });
}

tracker_error_t tracker_ktp_t::display_area_writable(uint32_t* writable) {
    // below is checked before the null check here, while get_display_area and set_display_area
    // have no below check at all.
    if (below(this, 0x00010001)) return TRACKER_ERROR_NOT_SUPPORTED;
    if (!writable) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    // The device's u32 answer is stored as it comes, without mapping it to a boolean.
    return read_u32(this, __func__, writable,
                    [](uint32_t id, void* b, uint32_t n) { return ktp_info_xconfig_get_writable(id, b, n, nullptr); });
}

tracker_error_t tracker_ktp_t::get_lens_configuration(tracker_lens_configuration_t* lens) {
    if (below(this, 0x00010004)) return TRACKER_ERROR_NOT_SUPPORTED;
    // Same order as display_area_writable: an old device gets NOT_SUPPORTED even for a null lens.
    if (!lens) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_lens_configuration_get(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            // Two point3d values, left then right. A rejected answer writes nothing.
            if (validate_package(&r, P3, P3)) return TRACKER_ERROR_INTERNAL;
            lens->left = from_wire(r.values[0].data.point3d);
            lens->right = from_wire(r.values[1].data.point3d);
            return TRACKER_ERROR_NO_ERROR;
        });
}

tracker_error_t tracker_ktp_t::set_lens_configuration(const tracker_lens_configuration_t* lens) {
    if (below(this, 0x00010004)) return TRACKER_ERROR_NOT_SUPPORTED;
    if (!lens) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    // tracker_lens_configuration_fits also tests for null, but the line above has already returned
    // in that case. Here it checks both points with point_fits.
    if (!tracker_lens_configuration_fits(lens)) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INVALID_PARAMETER);
    const ktp_point3d_t left = to_wire(lens->left), right = to_wire(lens->right);
    return command(this, TRACKER_KTP_REQUEST_TIMEOUT_US, [&](uint32_t id, void* b, uint32_t n) {
        return ktp_lens_configuration_set(id, &left, &right, b, n);
    });
}

tracker_error_t tracker_ktp_t::lens_configuration_writable(uint32_t* writable) {
    if (below(this, 0x00010004)) return TRACKER_ERROR_NOT_SUPPORTED;
    if (!writable) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    return read_u32(this, __func__, writable, [](uint32_t id, void* b, uint32_t n) {
        return ktp_info_lens_configuration_get_writable(id, b, n, nullptr);
    });
}

tracker_error_t tracker_ktp_t::get_geometry_mounting(tracker_geometry_mounting_t* mounting) {
    if (below(this, 0x00010002)) return TRACKER_ERROR_NOT_SUPPORTED;
    if (!mounting) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    return query(
        this, __func__, TRACKER_KTP_REQUEST_TIMEOUT_US,
        [](uint32_t id, void* b, uint32_t n) { return ktp_geometry_mounting_get(id, b, n, nullptr); },
        [&](const ktp_package_t& r) {
            // Five values in fixed order: u32, float, float, point, point. They are copied by
            // position into number, value, angle_degrees, offset_a and offset_b.
            if (validate_package(&r, KTP_VALUE_TYPE_U32, KTP_VALUE_TYPE_FLOAT, KTP_VALUE_TYPE_FLOAT, P3, P3))
                return TRACKER_ERROR_INTERNAL;
            mounting->number = r.values[0].data.u32;
            mounting->value = r.values[1].data.f32;
            mounting->angle_degrees = r.values[2].data.f32;
            mounting->offset_a = from_wire(r.values[3].data.point3d);
            mounting->offset_b = from_wire(r.values[4].data.point3d);
            return TRACKER_ERROR_NO_ERROR;
        });
}

// Returns false for a null lens, or when point_fits rejects either point. set_lens_configuration
// uses it to choose INVALID_PARAMETER.
bool tracker_lens_configuration_fits(const tracker_lens_configuration_t* lens) {
    return lens && point_fits(lens->left) && point_fits(lens->right);
}
