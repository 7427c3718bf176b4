// What a browser page says once the program behind it has gone: the page
// stays open, but nothing it shows is live any more and nothing typed into it
// can be saved, so a notice covers it and takes every click and key.
//
//   showClosedNotice(document);

export const CLOSED_TITLE = 'vorma has closed.';
export const CLOSED_TEXT =
  'Edits not yet saved were not kept. When vorma starts again, it logs its new address, token included, on the terminal and in logs/vorma.log, on the line that begins “[shell] loopback page:”.';

/** Covers `doc` with the notice, once; the rest of the page becomes inert. */
export function showClosedNotice(doc: Document): void {
  if (doc.querySelector('[data-testid="closed-notice"]')) return;
  for (const child of [...doc.body.children]) child.setAttribute('inert', '');
  const active = doc.activeElement as HTMLElement | null;
  active?.blur?.();

  const backdrop = doc.createElement('div');
  backdrop.dataset.testid = 'closed-notice';
  backdrop.setAttribute('role', 'alertdialog');
  backdrop.setAttribute('aria-modal', 'true');
  backdrop.setAttribute('aria-labelledby', 'closed-notice-title');
  backdrop.setAttribute('aria-describedby', 'closed-notice-text');
  backdrop.tabIndex = -1;
  Object.assign(backdrop.style, {
    position: 'fixed',
    inset: '0',
    zIndex: '2147483647',
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    background: 'rgba(0, 0, 0, 0.55)',
    font: '15px/1.5 system-ui, sans-serif',
  });
  const card = doc.createElement('div');
  Object.assign(card.style, {
    maxWidth: '420px',
    padding: '24px 28px',
    borderRadius: '12px',
    background: 'Canvas',
    color: 'CanvasText',
    boxShadow: '0 12px 40px rgba(0, 0, 0, 0.35)',
  });
  const title = doc.createElement('h1');
  title.id = 'closed-notice-title';
  title.textContent = CLOSED_TITLE;
  Object.assign(title.style, { margin: '0 0 8px', fontSize: '18px', fontWeight: '600' });
  const text = doc.createElement('p');
  text.id = 'closed-notice-text';
  text.textContent = CLOSED_TEXT;
  text.style.margin = '0';
  card.append(title, text);
  backdrop.append(card);
  // Keys go nowhere: the inert page cannot take them and the notice swallows them.
  backdrop.addEventListener('keydown', (event) => {
    event.preventDefault();
    event.stopPropagation();
  });
  doc.body.append(backdrop);
  backdrop.focus();
}
