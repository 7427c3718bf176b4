// A page for component tests of the meeting view's regions: a bridge over a
// fake channel whose commands answer from a table (a function gets the
// arguments; a thrown value or a rejected promise fails the call), and the
// window's query cache.
//   const page = renderInPage(<MediaTab … />, { screenshot_delete: () => null });
//   expect(page.invoked).toContainEqual({ cmd: 'screenshot_delete', args: { screenshotId: 's1' } });
import type { ReactElement } from 'react';
import { vi } from 'vitest';
import { render } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { createBridge } from '../../../bridge';
import { createBridgeCore } from '../../../bridge/core';
import { readPage } from '../../../boot/page';
import { createFirstViewSignal } from '../../../boot/sequence';
import type { Channel } from '../../../ipc/transport';
import { createQueryClient } from '../../../query/client';
import { PageContext, type PageServices } from '../../../windows/PageContext';

export type Answers = Record<string, (args: Record<string, unknown>) => unknown>;

export function fakePage(answers: Answers = {}) {
  const invoked: { cmd: string; args: Record<string, unknown> }[] = [];
  const channel: Channel = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
      invoked.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw `${cmd} is not available in this build yet`;
      return answer(args);
    }),
    listen: vi.fn(async () => () => {}),
    emit: vi.fn(),
    shellOp: vi.fn(async () => null),
  };
  const core = createBridgeCore(channel, () => {});
  const services: PageServices = {
    page: readPage('?window=main'),
    channel,
    bridge: createBridge(core),
    core,
    queries: null,
    boot: { mode: 'app', payload: null },
    firstView: createFirstViewSignal(),
    afterShown: vi.fn(),
  };
  return { services, invoked, channel };
}

export function renderInPage(ui: ReactElement, answers: Answers = {}) {
  const page = fakePage(answers);
  const client = createQueryClient();
  const wrap = (node: ReactElement) => (
    <QueryClientProvider client={client}>
      <PageContext.Provider value={page.services}>{node}</PageContext.Provider>
    </QueryClientProvider>
  );
  const result = render(wrap(ui));
  return { ...page, ...result, client, rerender: (node: ReactElement) => result.rerender(wrap(node)) };
}
