// Catches render errors of the tree below it, reports them and shows the
// recovery screen in place of the window's content.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { stackLocation, type Reporter } from './errors';

interface Props {
  report: Reporter;
  children: ReactNode;
}

interface State {
  error: Error | null;
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error('[ErrorBoundary] Render error caught:', error, info.componentStack);
    const location = stackLocation(error.stack);
    this.props.report({
      message: location ? `${error.message} at=${location}` : error.message,
      source: 'boundary',
      componentStack: info.componentStack ?? null,
    });
  }

  render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <main className="error-screen" role="alert">
        <h1>Something went wrong</h1>
        <p>An unexpected error occurred. You can try reloading the app to recover.</p>
        <pre className="error-message">{error.message}</pre>
        <button type="button" className="button" onClick={() => window.location.reload()}>
          Reload
        </button>
      </main>
    );
  }
}
