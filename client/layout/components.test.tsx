import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useEmployeeSession } from '../auth/employeeSession';
import { DEFAULT_SETTINGS, useSettings } from '../config/settings';
import { ConfirmDialog } from './components/ConfirmDialog';
import { SearchBox } from './components/SearchBox';
import { useIdleSignOut } from './hooks';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete (window as { webkitSpeechRecognition?: unknown }).webkitSpeechRecognition;
});

function Search({ onSubmit }: { onSubmit?(v: string): void }) {
  const [value, setValue] = useState('');
  return <SearchBox value={value} onChange={setValue} onSubmit={onSubmit} />;
}

describe('search box', () => {
  it('submits on Enter and fills in a single final transcript in en-US', () => {
    const started: { lang: string; interimResults: boolean }[] = [];
    let instance: { onresult: ((e: unknown) => void) | null; onend: (() => void) | null } | null = null;
    (window as { webkitSpeechRecognition?: unknown }).webkitSpeechRecognition = class {
      lang = '';
      interimResults = true;
      maxAlternatives = 5;
      continuous = true;
      onresult: ((e: unknown) => void) | null = null;
      onend: (() => void) | null = null;
      onerror: (() => void) | null = null;
      start() {
        started.push({ lang: this.lang, interimResults: this.interimResults });
        instance = this;
      }
      stop() {}
    };
    const submit = vi.fn();
    render(<Search onSubmit={submit} />);
    const input = screen.getByPlaceholderText('Search...') as HTMLInputElement;
    fireEvent.change(input, { target: { value: 'cof' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(submit).toHaveBeenCalledWith('cof');

    const voice = screen.getByRole('button', { name: 'Voice search' });
    fireEvent.click(voice);
    expect(started).toEqual([{ lang: 'en-US', interimResults: false }]);
    expect(voice.className).toContain('pulsing');
    act(() => {
      instance!.onresult!({ results: [[{ transcript: 'flat white' }]] });
      instance!.onend!();
    });
    expect(input.value).toBe('flat white');
    expect(voice.className).not.toContain('pulsing');
  });

  it('has a voice button that does nothing without speech recognition', () => {
    render(<Search />);
    fireEvent.click(screen.getByRole('button', { name: 'Voice search' }));
    expect(screen.getByRole('button', { name: 'Voice search' }).className).not.toContain('pulsing');
  });
});

describe('confirm dialog', () => {
  it('renders only while open, with default texts and the destructive colour on danger', () => {
    const confirm = vi.fn();
    const { rerender } = render(<ConfirmDialog open={false} title="Void order?" onConfirm={confirm} onCancel={() => {}} />);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    rerender(<ConfirmDialog open title="Void order?" danger onConfirm={confirm} onCancel={() => {}} />);
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
    const button = screen.getByRole('button', { name: 'Confirm' });
    expect(button.className).toContain('danger');
    fireEvent.click(button);
    expect(confirm).toHaveBeenCalledTimes(1);
  });
});

describe('idle sign-out', () => {
  function Idle() {
    useIdleSignOut();
    return null;
  }

  beforeEach(() => {
    vi.useFakeTimers();
    useEmployeeSession.setState({ employee: null, isActive: true });
  });

  it('ends the session after the set minutes without activity; activity restarts the wait', () => {
    useSettings.setState({ ...DEFAULT_SETTINGS, autoLogoutMinutes: 2 });
    render(<Idle />);
    vi.advanceTimersByTime(119000);
    fireEvent.pointerDown(window);
    vi.advanceTimersByTime(119000);
    expect(useEmployeeSession.getState().isActive).toBe(true);
    vi.advanceTimersByTime(1000);
    expect(useEmployeeSession.getState().isActive).toBe(false);
  });

  it('never signs out with 0 minutes', () => {
    useSettings.setState({ ...DEFAULT_SETTINGS, autoLogoutMinutes: 0 });
    render(<Idle />);
    vi.advanceTimersByTime(48 * 3600000);
    expect(useEmployeeSession.getState().isActive).toBe(true);
  });
});
