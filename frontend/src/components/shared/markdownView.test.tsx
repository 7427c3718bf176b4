import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Markdown } from './Markdown';
import { configureLinks } from './links';

afterEach(cleanup);

describe('Markdown view', () => {
  it('shows raw HTML as its text', () => {
    const { container } = render(<Markdown text={'Hi <b>there</b>\n\n<div onclick="x">block</div>'} />);
    expect(container.querySelector('b')).toBeNull();
    expect(container.querySelector('div[onclick]')).toBeNull();
    expect(container.textContent).toContain('Hi <b>there</b>');
    expect(container.textContent).toContain('<div onclick="x">block</div>');
  });

  it('opens web links outside, navigates transcript-time links and follows nothing else', () => {
    const open = vi.fn(() => Promise.resolve());
    configureLinks(open);
    const navigate = vi.fn();
    render(
      <Markdown
        text="[web](https://x.org) [mail](mailto:a@b.c) [time](#timestamp-01:05) [bad](javascript:alert(1)) [local](/etc)"
        onNavigateToTime={navigate}
      />,
    );
    for (const name of ['web', 'mail', 'time', 'bad', 'local']) {
      const link = screen.getByText(name);
      const click = new MouseEvent('click', { bubbles: true, cancelable: true });
      link.dispatchEvent(click);
      expect(click.defaultPrevented).toBe(true);
    }
    expect(open.mock.calls).toEqual([['https://x.org'], ['mailto:a@b.c']]);
    expect(navigate).toHaveBeenCalledWith(65);
    expect(screen.getByText('bad').getAttribute('href')).toBeNull();
  });

  it('draws inert links as underlined text', () => {
    const open = vi.fn(() => Promise.resolve());
    configureLinks(open);
    const { container } = render(<Markdown text="[web](https://x.org)" inertLinks />);
    expect(container.querySelector('a')).toBeNull();
    fireEvent.click(screen.getByText('web'));
    expect(open).not.toHaveBeenCalled();
  });
});
