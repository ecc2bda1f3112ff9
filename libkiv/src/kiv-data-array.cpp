/* Arrays of settings objects. Elements read from JSON that are not objects
 * (numbers, texts, nested arrays) are kept so that they are saved again;
 * kiv_data_array_item gives NULL for them. */
#include "kiv-data-internal.h"
#include "util/base.h"

using namespace kiv;

namespace {

bool insertable(kiv_data_array_t *array, kiv_data_t *obj)
{
    if (!array || !obj)
        return false;
    if (reaches(Value(ObjectRef::share(obj)), array)) {
        blog(LOG_ERROR, "kiv_data_array: an object cannot contain its own array");
        return false;
    }
    return true;
}

} // namespace

kiv_data_array_t *kiv_data_array_create(void)
{
    return new kiv_data_array;
}

void kiv_data_array_addref(kiv_data_array_t *array)
{
    if (array)
        array->refs.fetch_add(1, std::memory_order_relaxed);
}

void kiv_data_array_release(kiv_data_array_t *array)
{
    ArrayRef::adopt(array); // drops the reference on leaving scope
}

size_t kiv_data_array_count(kiv_data_array_t *array)
{
    return array ? array->items.size() : 0;
}

kiv_data_t *kiv_data_array_item(kiv_data_array_t *array, size_t idx)
{
    if (!array || idx >= array->items.size())
        return nullptr;
    auto *obj = std::get_if<ObjectRef>(&array->items[idx]);
    return obj ? obj->share_out() : nullptr;
}

size_t kiv_data_array_push_back(kiv_data_array_t *array, kiv_data_t *obj)
{
    if (!insertable(array, obj))
        return size_t(-1);
    array->items.emplace_back(ObjectRef::share(obj));
    return array->items.size() - 1;
}

void kiv_data_array_insert(kiv_data_array_t *array, size_t idx, kiv_data_t *obj)
{
    if (!insertable(array, obj))
        return;
    if (idx > array->items.size())
        idx = array->items.size();
    array->items.emplace(array->items.begin() + idx, ObjectRef::share(obj));
}

void kiv_data_array_erase(kiv_data_array_t *array, size_t idx)
{
    if (array && idx < array->items.size())
        array->items.erase(array->items.begin() + idx);
}
