// The loopback shell's file dialogs in a browser: the program asks the page
// of the dialog's window to show its chooser page (a page of the program's own
// server) and says when the dialog has settled. The chooser sits in a frame
// over the whole window until then.
//
//   const host = frameDialogHost(document);
//   host.show('3f2b…', '/shell-dialog/chooser.html?dialog=3f2b…');
//   host.end('3f2b…');

export interface DialogHost {
  show(id: string, url: string): void;
  end(id: string): void;
}

/** Only the program's own chooser page, on this page's origin, is shown. */
export function isChooserAddress(url: string): boolean {
  return url.startsWith('/shell-dialog/') && !url.includes('//') && !url.includes('\\');
}

/** Shows each dialog as a full-window frame in `doc`, one per id, newest on top. */
export function frameDialogHost(doc: Document): DialogHost {
  const shown = new Map<string, HTMLElement>();
  return {
    show(id, url) {
      if (shown.has(id) || !isChooserAddress(url)) return;
      const backdrop = doc.createElement('div');
      backdrop.dataset.shellDialog = id;
      Object.assign(backdrop.style, {
        position: 'fixed',
        inset: '0',
        zIndex: '2147483647',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: 'rgba(0, 0, 0, 0.4)',
      });
      const frame = doc.createElement('iframe');
      frame.title = 'File chooser';
      frame.src = url;
      Object.assign(frame.style, {
        width: 'min(760px, 96vw)',
        height: 'min(560px, 92vh)',
        border: '0',
        borderRadius: '10px',
        boxShadow: '0 12px 40px rgba(0, 0, 0, 0.35)',
        background: 'Canvas',
      });
      frame.addEventListener('load', () => frame.focus());
      backdrop.append(frame);
      doc.body.append(backdrop);
      shown.set(id, backdrop);
    },
    end(id) {
      shown.get(id)?.remove();
      shown.delete(id);
    },
  };
}
