import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { settle } from '../../../stores/testing/fakeBackend';
import { useToastStore } from '../../../stores/toastStore';
import { MeetingDetailProvider } from '../detail/MeetingDetailContext';
import type { MeetingDetail, Screenshot } from '../types';
import { CHANNEL_MESSAGE_LIMIT, byteListJsonLength, persistMessageLength } from './commands';
import { MediaTab } from './MediaTab';
import { TranscriptScreenshot } from './TranscriptScreenshot';
import { type Answers, renderInPage } from '../testing/meetingPage';
import { usePasteScreenshot, useScreenshotCapture } from './useScreenshots';

const toasts = () => useToastStore.getState().toasts.map((t) => [t.level, t.title, t.message]);

beforeEach(() => {
  useToastStore.setState({ toasts: [] });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the paste size guard', () => {
  it.each([[[]], [[0]], [[7, 10, 99, 100, 255]], [[255, 255, 0, 42]]])('measures %j as JSON.stringify does', (list) => {
    const bytes = Uint8Array.from(list);
    expect(byteListJsonLength(bytes)).toBe(JSON.stringify(list).length);
    const message = JSON.stringify({ t: 'invoke', id: 123456, cmd: 'screenshot_persist_from_bytes', args: { meetingId: 'm-1', bytes: list } });
    expect(persistMessageLength('m-1', bytes)).toBeGreaterThanOrEqual(message.length);
    expect(persistMessageLength('m-1', bytes) - message.length).toBeLessThan(12);
  });
});

function Paster({ enabled = true }: { enabled?: boolean }) {
  usePasteScreenshot('m1', enabled);
  return <input aria-label="Find" />;
}

function paste(items: { kind: string; type: string; bytes?: Uint8Array }[]) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', {
    value: {
      items: items.map((i) => ({
        kind: i.kind,
        type: i.type,
        getAsFile: () => ({ type: i.type, arrayBuffer: async () => (i.bytes ?? new Uint8Array([1, 2, 3])).buffer }),
      })),
    },
  });
  act(() => void window.dispatchEvent(event));
  return event;
}

const image = (bytes?: Uint8Array) => ({ kind: 'file', type: 'image/png', bytes });
const text = { kind: 'string', type: 'text/plain' };

describe('pasting an image', () => {
  const persisted = (answers: Answers = { screenshot_persist_from_bytes: () => ({ id: 's1' }) }) => renderInPage(<Paster />, answers);

  it('stores the image of a clipboard that also holds text', async () => {
    const page = persisted();
    const event = paste([text, image(Uint8Array.from([137, 80, 78]))]);
    await act(settle);
    expect(event.defaultPrevented).toBe(true);
    expect(page.calls).toEqual([{ cmd: 'screenshot_persist_from_bytes', args: { meetingId: 'm1', bytes: [137, 80, 78] } }]);
  });

  it('leaves a paste into a text field alone', async () => {
    const page = persisted();
    screen.getByLabelText('Find').focus();
    const event = paste([image()]);
    await act(settle);
    expect(event.defaultPrevented).toBe(false);
    expect(page.calls).toEqual([]);
  });

  it.each([
    ['plain text', [text]],
    ['nothing', []],
  ])('ignores a clipboard with %s', async (_name, items) => {
    const page = persisted();
    expect(paste(items).defaultPrevented).toBe(false);
    await act(settle);
    expect(page.calls).toEqual([]);
  });

  it('does nothing while disabled', async () => {
    const page = renderInPage(<Paster enabled={false} />, {});
    paste([image()]);
    await act(settle);
    expect(page.calls).toEqual([]);
  });

  it.each([
    ['Failed to decode image: unknown format', "Clipboard image format isn't supported. Try PNG or JPEG."],
    ['Failed to write screenshot: disk full', 'Saving the pasted screenshot failed.'],
  ])('a failure "%s" reads "%s"', async (failure, message) => {
    persisted({
      screenshot_persist_from_bytes: () => {
        throw failure;
      },
    });
    paste([image()]);
    await act(settle);
    expect(toasts()).toEqual([['error', "Couldn't paste image", message]]);
  });

  it('never sends an image whose message would pass the channel limit', async () => {
    const page = persisted();
    // 255 is three digits and a comma: four characters a byte.
    const big = new Uint8Array(Math.ceil(CHANNEL_MESSAGE_LIMIT / 4)).fill(255);
    paste([image(big)]);
    await act(settle);
    expect(page.calls).toEqual([]);
    expect(toasts()).toEqual([['error', "Couldn't paste image", 'Saving the pasted screenshot failed.']]);
  });

  it('sends the same number of bytes when they are short numbers', async () => {
    const page = persisted();
    paste([image(new Uint8Array(Math.ceil(CHANNEL_MESSAGE_LIMIT / 4)))]);
    await act(settle);
    expect(page.calls).toHaveLength(1);
    expect(toasts()).toEqual([]);
  });
});

function Capturer() {
  const capture = useScreenshotCapture('m1');
  return (
    <button type="button" onClick={capture}>
      Capture screenshot
    </button>
  );
}

describe('capturing', () => {
  it('asks the back end to open the picker for the meeting', async () => {
    const page = renderInPage(<Capturer />, { screenshot_begin_capture: () => 'cap-1' });
    fireEvent.click(screen.getByText('Capture screenshot'));
    await act(settle);
    expect(page.calls).toEqual([{ cmd: 'screenshot_begin_capture', args: { meetingId: 'm1' } }]);
    expect(toasts()).toEqual([]);
  });

  it.each([
    ['screenshot_requires_active_meeting', ['info', 'Recording ended', 'Screenshots are only available while a meeting is recording.']],
    [
      'screenshot_capture_already_in_flight',
      ['info', 'Already capturing', 'A screenshot capture is already in progress. Finish or cancel that one first.'],
    ],
    ['X11 grab failed', ['error', 'Screenshot failed', 'X11 grab failed']],
    ['', ['error', 'Screenshot failed', 'Could not start the screenshot capture.']],
  ])('a failure "%s" shows its toast', async (failure, toast) => {
    renderInPage(<Capturer />, {
      screenshot_begin_capture: () => {
        throw failure;
      },
    });
    fireEvent.click(screen.getByText('Capture screenshot'));
    await act(settle);
    expect(toasts()).toEqual([toast]);
  });
});

const shot = (id: string, startTime: number): Screenshot => ({ id, meetingId: 'm1', startTime, path: `/media/${id}.png`, width: 1600, height: 900 });

function withDetail(screenshots: Screenshot[], node: React.ReactElement) {
  return <MeetingDetailProvider value={{ screenshots } as unknown as MeetingDetail}>{node}</MeetingDetailProvider>;
}

describe('MediaTab', () => {
  it('explains how to take one when there are none', () => {
    renderInPage(withDetail([], <MediaTab meetingId="m1" onViewInTranscript={() => {}} />));
    expect(screen.getByText(/No screenshots yet — click the camera icon/)).toBeTruthy();
  });

  it('deletes at once and says so when the file is still in use', async () => {
    const page = renderInPage(withDetail([shot('s1', 5), shot('s2', 75)], <MediaTab meetingId="m1" onViewInTranscript={() => {}} />), {
      screenshot_delete: ({ screenshotId }) => {
        if (screenshotId === 's2') throw 'Failed to delete screenshot s2: busy';
        return null;
      },
    });
    expect(screen.getAllByText(/^\+\d\d:\d\d$/).map((e) => e.textContent)).toEqual(['+00:05', '+01:15']);
    const [first, second] = screen.getAllByLabelText('Delete screenshot');
    fireEvent.click(first!);
    await act(settle);
    expect(toasts()).toEqual([]);
    fireEvent.click(second!);
    await act(settle);
    expect(page.calls.map((c) => c.args)).toEqual([{ screenshotId: 's1' }, { screenshotId: 's2' }]);
    expect(toasts()).toEqual([['error', "Couldn't delete screenshot", 'The image file is still in use. Try again in a moment.']]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('Escape closes only the viewer', () => {
    const behind = vi.fn();
    document.addEventListener('keydown', behind);
    renderInPage(withDetail([shot('s1', 5)], <MediaTab meetingId="m1" onViewInTranscript={() => {}} />));
    fireEvent.click(screen.getByLabelText('Open screenshot'));
    fireEvent.click(screen.getAllByAltText('Meeting screenshot')[1]!);
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(behind).not.toHaveBeenCalled();
    document.removeEventListener('keydown', behind);
  });

  it('"View in transcript" from the viewer closes it first', () => {
    const view = vi.fn();
    renderInPage(withDetail([shot('s1', 5)], <MediaTab meetingId="m1" onViewInTranscript={view} />));
    fireEvent.click(screen.getByLabelText('Open screenshot'));
    fireEvent.click(screen.getByText('View in transcript'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(view).toHaveBeenCalledWith('s1');
  });

  it('closes the viewer when its screenshot disappears', () => {
    const page = renderInPage(withDetail([shot('s1', 5), shot('s2', 9)], <MediaTab meetingId="m1" onViewInTranscript={() => {}} />));
    fireEvent.click(screen.getAllByLabelText('Open screenshot')[0]!);
    expect(screen.getByRole('dialog')).toBeTruthy();
    page.rerender(withDetail([shot('s2', 9)], <MediaTab meetingId="m1" onViewInTranscript={() => {}} />));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('a screenshot in the transcript', () => {
  const start = new Date(2026, 0, 5, 9, 30, 0).getTime() / 1000;
  it.each([
    ['the wall clock with a meeting start', start, '09:31'],
    ['the relative time without one', null, '+01:15'],
  ])('shows %s', (_name, meetingStart, time) => {
    renderInPage(<TranscriptScreenshot screenshot={shot('s1', 75)} meetingStart={meetingStart} />);
    expect(screen.getByText(time)).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Open screenshot'));
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});
