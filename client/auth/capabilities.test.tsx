import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { api } from '../api/catalogue';
import type { ApiResult } from '../api/http';
import { useCapabilities } from './capabilities';
import { useEmployeeSession } from './employeeSession';
import { useHeartbeat } from './heartbeat';
import { signIn, useBoundTillWithoutStaff } from './testSupport';

useBoundTillWithoutStaff();

describe('capabilities', () => {
  it('follows the employee session at once; without one everything is off', () => {
    const { result } = renderHook(() => useCapabilities());
    expect(result.current).toEqual({ canVoid: false, canRefund: false, canOpenDrawer: false, canApplyDiscount: false, maxDiscountPct: 0, role: '' });
    act(() => void signIn({ role: 'server', canRefund: true, maxDiscountPct: 15 }));
    expect(result.current).toMatchObject({ canRefund: true, canVoid: false, maxDiscountPct: 15, role: 'server' });
    act(() => useEmployeeSession.getState().endSession());
    expect(result.current.canRefund).toBe(false);
  });
});

describe('heartbeat', () => {
  it('beats at once and every minute, skips while a beat runs, stops on unmount', async () => {
    vi.useFakeTimers();
    const pending: ((r: ApiResult<unknown>) => void)[] = [];
    const beat = vi.spyOn(api, 'heartbeat').mockImplementation(() => new Promise((resolve) => pending.push(resolve)));
    const { unmount } = renderHook(() => useHeartbeat());
    await act(async () => {});
    expect(beat.mock.calls).toEqual([[4]]);
    await act(async () => vi.advanceTimersByTime(60000));
    expect(beat).toHaveBeenCalledTimes(1);
    await act(async () => pending[0]!({ error: undefined, data: {} }));
    await act(async () => vi.advanceTimersByTime(60000));
    expect(beat).toHaveBeenCalledTimes(2);
    unmount();
    await act(async () => pending[1]!({ data: {} }));
    await act(async () => vi.advanceTimersByTime(180000));
    expect(beat).toHaveBeenCalledTimes(2);
  });
});
