// Page start: the channel, the timing marks, error reporting, then the view;
// the program shows the window once the page has rendered.
import { StrictMode, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { ErrorBoundary } from './boot/ErrorBoundary';
import { createReporter, installErrorReporting } from './boot/errors';
import { sendBootMarks } from './boot/perf';
import { resolveBoot, type Boot } from './boot/sequence';
import { installChannel } from './ipc/transport';
import './styles.css';

const channel = installChannel();
sendBootMarks(channel);

const report = createReporter(channel);
installErrorReporting(report);

// The program shows the window once the first render has been committed, the
// error screen included. (An animation frame would never come while the window
// is still hidden.)
let showRequested = false;
function showWindow() {
  if (showRequested) return;
  showRequested = true;
  channel.invoke('boot_show_window').catch(() => {});
}

function Root({ boot }: { boot: Boot }) {
  useEffect(showWindow, []);
  return (
    <ErrorBoundary report={report}>
      <App channel={channel} boot={boot} />
    </ErrorBoundary>
  );
}

const root = document.getElementById('root');
if (root) {
  void resolveBoot(channel, report).then((boot) =>
    createRoot(root).render(
      <StrictMode>
        <Root boot={boot} />
      </StrictMode>,
    ),
  );
}
