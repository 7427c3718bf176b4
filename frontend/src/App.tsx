// The page's root: one page serves every window, and its page parameters
// choose what it mounts. The main window (and any unknown kind, and the
// preview) mounts the main tree in the query cache and the error boundary;
// the assistant window gets the query cache too; the others mount only their
// own view.
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { ErrorBoundary } from './boot/ErrorBoundary';
import type { Reporter } from './boot/errors';
import { LazyView } from './windows/LazyView';
import { MainApp } from './windows/MainApp';
import { NotificationWindow } from './windows/NotificationWindow';
import { ShowMainWindow } from './windows/ShowMainWindow';
import { PageContext, type PageServices } from './windows/PageContext';
import { chunks } from './windows/chunks';
import { useInterfaceScale, useTheme } from './windows/effects';

interface Props {
  services: PageServices;
  client: QueryClient;
  report: Reporter;
}

function WindowOfKind({ services, client, report }: Props): ReactNode {
  switch (services.page.kind) {
    case 'notification':
      return <NotificationWindow />;
    case 'dictation':
      return <LazyView chunk={chunks.dictationWindow} pick="DictationWindow" props={{}} />;
    case 'ear':
      return <LazyView chunk={chunks.earWindow} pick="EarWindow" props={{}} />;
    case 'agent':
      return (
        <QueryClientProvider client={client}>
          <LazyView chunk={chunks.agentWindow} pick="AgentWindow" props={{}} />
        </QueryClientProvider>
      );
    default:
      return (
        <QueryClientProvider client={client}>
          <ShowMainWindow />
          <ErrorBoundary report={report}>
            <MainApp />
          </ErrorBoundary>
        </QueryClientProvider>
      );
  }
}

export function App(props: Props) {
  const { services } = props;
  useTheme(services.bridge);
  useInterfaceScale(services.bridge, services.page.traits.scales);
  return (
    <PageContext.Provider value={services}>
      <WindowOfKind {...props} />
    </PageContext.Provider>
  );
}
