#pragma once

// A test program that links tv16_counted_allocation gets the global operator new and delete of
// its own, in the program itself: they forward to malloc, aligned_alloc and free (which a probe
// may wrap at link time; the standard library's operator new calls malloc out of its reach), and
// report each allocation to the hook, if one is set.
namespace tv16::test
{

using AllocationHook = void (*)() noexcept;

// Called on the allocating thread before every operator new; null (the default) for none.
void setAllocationHook (AllocationHook hook) noexcept;

} // namespace tv16::test
