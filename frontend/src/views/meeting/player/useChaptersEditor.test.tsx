import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import { useChaptersEditor, type ChaptersEditorInput } from './useChaptersEditor';
import { type Answer, meetingPage } from '../testing/meetingPage';

const ch = (timestamp: string, title: string) => ({ timestamp, title });
const three = [ch('00:03:00', 'Wrap-up'), ch('00:01:00', 'Intro'), ch('00:02:00', 'Budget')];

function setup(input: Partial<ChaptersEditorInput> = {}, update: Answer = () => null) {
  const page = meetingPage({ llm_update_chapters: update });
  const seek = vi.fn();
  const strip = { current: { getBoundingClientRect: () => ({ width: 600 }) } as HTMLElement };
  const props: ChaptersEditorInput = { chapters: three, duration: 600, meetingId: 'm1', playhead: 90, strip, seek, ...input };
  const hook = renderHook((p: ChaptersEditorInput) => useChaptersEditor(p), { wrapper: page.wrapper, initialProps: props });
  const saves = () => page.callsOf('llm_update_chapters').map((a) => a.chapters);
  return { page, hook, seek, saves, editor: () => hook.result.current };
}

const press = (clientX: number, extra: Partial<ReactMouseEvent> = {}) =>
  ({ button: 0, ctrlKey: false, clientX, clientY: 0, preventDefault: vi.fn(), stopPropagation: vi.fn(), ...extra }) as unknown as ReactMouseEvent;
const mouse = (type: string, clientX = 0) => window.dispatchEvent(new MouseEvent(type, { clientX, clientY: 0 }));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the shown chapters', () => {
  it('sorts them, marks the active one and highlights the one under the mouse first', () => {
    const { editor } = setup();
    expect(editor().decoratedChapters.map((c) => c.title)).toEqual(['Intro', 'Budget', 'Wrap-up']);
    expect(editor().activeChapterIndex).toBe(1);
    expect(editor().highlightChapterIndex).toBeNull();
    act(() => editor().setCaptionHovered(true));
    expect(editor().highlightChapterIndex).toBe(1);
    act(() => editor().handleHoverTime(200));
    expect(editor().highlightChapterIndex).toBe(3);
    act(() => editor().handleHoverTime(null));
    expect(editor().highlightChapterIndex).toBe(1);
  });
});

describe('adding and renaming', () => {
  it.each([
    [61.5, false],
    [62, true],
    [58.5, false],
  ])('adding at %s s next to a chapter at 60 s: %s', (t, added) => {
    const { editor } = setup();
    let result = false;
    act(() => {
      result = editor().handleAddChapterAt(t);
    });
    expect(result).toBe(added);
  });

  it('shows a new chapter at once and saves the whole list with its trimmed title', async () => {
    const { editor, saves } = setup();
    act(() => void editor().handleAddChapterAt(600));
    expect(editor().decoratedChapters.at(-1)).toMatchObject({ timestamp: '00:09:59', title: '', index: 4 });
    expect(editor().editingDecoratedIndex).toBe(4);
    act(() => editor().handleTitleChange('  Questions '));
    act(() => editor().handleTitleCommit());
    await act(async () => {});
    expect(saves()).toEqual([[ch('00:01:00', 'Intro'), ch('00:02:00', 'Budget'), ch('00:03:00', 'Wrap-up'), ch('00:09:59', 'Questions')]]);
    expect(editor().editingDecoratedIndex).toBeNull();
  });

  it.each([
    ['a new chapter with a blank title', (e: ReturnType<typeof useChaptersEditor>) => e.handleAddChapterAt(300)],
    ['a rename to nothing', (e: ReturnType<typeof useChaptersEditor>) => e.handleTitleClick(2)],
  ])('%s is not saved', (_name, start) => {
    const { editor, saves } = setup();
    act(() => void start(editor()));
    act(() => editor().handleTitleChange('   '));
    act(() => editor().handleTitleCommit());
    expect(saves()).toEqual([]);
    expect(editor().decoratedChapters).toHaveLength(3);
  });

  it('renames a chapter; a failed save is logged and the fetched list stays', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { editor, saves } = setup({}, () => Promise.reject('disk full'));
    act(() => editor().handleTitleClick(2));
    expect(editor().editingPendingTitle).toBe('Budget');
    act(() => editor().handleTitleChange('Money'));
    act(() => editor().handleTitleCommit());
    await act(async () => {});
    expect(saves()[0]).toEqual([ch('00:01:00', 'Intro'), ch('00:02:00', 'Money'), ch('00:03:00', 'Wrap-up')]);
    expect(error).toHaveBeenCalledWith('[useChaptersEditor] chapter title save failed:', 'disk full');
    expect(editor().decoratedChapters[1]!.title).toBe('Budget');
  });

  it('nothing is added without a meeting', () => {
    const { editor, saves } = setup({ meetingId: null });
    let added = true;
    act(() => {
      added = editor().handleAddChapterAt(400);
    });
    expect(added).toBe(false);
    expect(saves()).toEqual([]);
  });

  it('deletes a chapter by sending the others; deleting a chapter being created only drops it', async () => {
    const { editor, saves } = setup();
    act(() => void editor().handleAddChapterAt(400));
    act(() => editor().handleDeleteChapter(4));
    expect(saves()).toEqual([]);
    expect(editor().decoratedChapters).toHaveLength(3);
    act(() => void editor().handleAddChapterAt(400));
    act(() => editor().handleDeleteChapter(1));
    await act(async () => {});
    expect(saves()).toEqual([[ch('00:02:00', 'Budget'), ch('00:03:00', 'Wrap-up')]]);
  });
});

describe('chapters the bar cannot draw', () => {
  // A time in another form, an impossible one, and one past the 600 s meeting.
  const undrawn = [ch('2:30', 'Short form'), ch('00:61:00', 'No such minute'), ch('00:20:00', 'After the end')];
  const input = { chapters: [...three, ...undrawn] };

  type Step = (e: ReturnType<typeof useChaptersEditor>) => void;
  it.each<[string, Step[], ReturnType<typeof ch>[]]>([
    [
      'a rename',
      [(e) => e.handleTitleClick(1), (e) => e.handleTitleChange('Opening'), (e) => e.handleTitleCommit()],
      [ch('00:01:00', 'Opening'), ch('00:02:00', 'Budget'), ch('00:03:00', 'Wrap-up')],
    ],
    ['a delete', [(e) => e.handleDeleteChapter(2)], [ch('00:01:00', 'Intro'), ch('00:03:00', 'Wrap-up')]],
  ])('are not shown, and %s sends them back unchanged', async (_name, steps, drawn) => {
    const { editor, saves } = setup(input);
    expect(editor().decoratedChapters.map((c) => c.title)).toEqual(['Intro', 'Budget', 'Wrap-up']);
    for (const step of steps) act(() => step(editor()));
    await act(async () => {});
    expect(saves()).toEqual([[...drawn, ...undrawn]]);
  });
});

describe('moving a chapter by its tick', () => {
  it('a press without moving 3 px seeks to the chapter', () => {
    const { editor, seek, saves } = setup();
    act(() => editor().handleChapterTickMouseDown(press(100), 2));
    act(() => mouse('mousemove', 102));
    act(() => mouse('mouseup', 102));
    expect(seek).toHaveBeenCalledWith(120);
    expect(saves()).toEqual([]);
  });

  it('a drag cannot pass within 1 s of its neighbours and saves the new time', async () => {
    const { editor, saves } = setup();
    const event = press(100);
    act(() => editor().handleChapterTickMouseDown(event, 2));
    expect(event.stopPropagation).toHaveBeenCalled();
    act(() => mouse('mousemove', 130));
    expect(editor().draggingChapterIndex).toBe(2);
    expect(editor().decoratedChapters[1]!.atSeconds).toBe(150);
    expect(editor().decoratedChapters[0]!.endSeconds).toBe(150);
    act(() => mouse('mousemove', 900));
    expect(editor().decoratedChapters[1]!.atSeconds).toBe(179);
    act(() => mouse('mouseup', 900));
    await act(async () => {});
    expect(saves()).toEqual([[ch('00:01:00', 'Intro'), ch('00:02:59', 'Budget'), ch('00:03:00', 'Wrap-up')]]);
    expect(editor().draggingChapterIndex).toBeNull();
  });

  it.each([
    ['a right press', { button: 2 }],
    ['a press with Ctrl', { ctrlKey: true }],
  ])('%s does not start a drag', (_name, extra) => {
    const { editor, seek } = setup();
    act(() => editor().handleChapterTickMouseDown(press(100, extra as Partial<ReactMouseEvent>), 2));
    act(() => mouse('mouseup', 100));
    expect(seek).not.toHaveBeenCalled();
  });
});
