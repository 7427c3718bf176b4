import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { createRef } from 'react';
import { configureLinks } from '../../../../components/shared/links';
import { FormatBar } from './FormatBar';
import { MarkdownEditor, type MarkdownEditorHandle } from './MarkdownEditor';

afterEach(cleanup);

function mount(markdown: string, extra: { onNavigateToTime?: (s: number) => void } = {}) {
  const handle = createRef<MarkdownEditorHandle>();
  const onChange = vi.fn();
  const view = render(<MarkdownEditor markdown={markdown} onChange={onChange} handle={handle} {...extra} />);
  return { ...view, handle, onChange };
}

describe('MarkdownEditor safe forms', () => {
  it('takes raw HTML as text', () => {
    const { container } = mount('Hello <b onclick="x">bold</b>\n\n<img src=x onerror="alert(1)">\n\n<a href="javascript:alert(1)">a</a>');
    const editor = container.querySelector('.ProseMirror')!;
    expect(editor.querySelector('b, img, [onclick], [onerror]')).toBeNull();
    expect(editor.querySelector('a')).toBeNull();
    expect(editor.textContent).toContain('<b onclick="x">bold</b>');
    expect(editor.textContent).toContain('<img src=x onerror="alert(1)">');
  });

  it('keeps only web, e-mail and transcript-time link addresses', () => {
    const { container } = mount(
      '[web](https://x.org) [mail](mailto:a@b.c) [time](#timestamp-00:05) [js](javascript:alert(1)) [data](data:text/html,x)',
    );
    const hrefs = Object.fromEntries(
      Array.from(container.querySelectorAll('.ProseMirror a')).map((a) => [a.textContent, a.getAttribute('href')]),
    );
    expect(hrefs.web).toBe('https://x.org');
    expect(hrefs.mail).toBe('mailto:a@b.c');
    expect(hrefs.time).toBe('#timestamp-00:05');
    for (const bad of ['js', 'data']) expect(hrefs[bad] ?? '').toBe('');
  });

  it('never lets a link click navigate: web links open outside, times navigate', () => {
    const open = vi.fn(() => Promise.resolve());
    configureLinks(open);
    const navigate = vi.fn();
    const { container } = mount('[web](https://x.org) [time](#timestamp-01:02:03) [js](javascript:alert(1))', {
      onNavigateToTime: navigate,
    });
    const clicks = Array.from(container.querySelectorAll('.ProseMirror a')).map((a) => {
      const click = new MouseEvent('click', { bubbles: true, cancelable: true });
      a.dispatchEvent(click);
      return click.defaultPrevented;
    });
    expect(clicks.every(Boolean)).toBe(true);
    expect(open.mock.calls).toEqual([['https://x.org']]);
    expect(navigate).toHaveBeenCalledWith(3723);
  });

  it('formats the selection from its bar, and its bar is inactive without an editor', () => {
    const handle = createRef<MarkdownEditorHandle>();
    const onChange = vi.fn();
    const { container, getByLabelText } = render(<MarkdownEditor markdown="word" onChange={onChange} handle={handle} formatBar />);
    const editor = (container.querySelector('.ProseMirror') as HTMLElement & { editor: import('@tiptap/core').Editor }).editor;
    act(() => {
      editor.commands.selectAll();
    });
    fireEvent.click(getByLabelText('Bold'));
    expect(handle.current!.getMarkdown()).toBe('**word**');
    expect(onChange).toHaveBeenCalledWith('**word**');
    cleanup();
    const { getByLabelText: inactive } = render(<FormatBar editor={null} />);
    expect((inactive('Bold') as HTMLButtonElement).disabled).toBe(true);
  });

  it('gives its Markdown back and replaces it without reporting a change', () => {
    const { handle, onChange } = mount('# Title\n\n- one\n- two');
    expect(handle.current!.getMarkdown()).toContain('# Title');
    act(() => handle.current!.setMarkdown('new **text**'));
    expect(handle.current!.getMarkdown()).toBe('new **text**');
    expect(onChange).not.toHaveBeenCalled();
  });
});
