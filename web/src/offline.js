// Installable and working offline once visited: a manifest and a service
// worker, on a page that a server gives. A page opened as a file can have
// neither, and needs neither.
export function goOffline() {
  if (!/^https?:$/.test(location.protocol) || !('serviceWorker' in navigator)) return;
  const manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'manifest.webmanifest';
  document.head.appendChild(manifest);
  navigator.serviceWorker.register('sw.js').catch(() => {
    // No worker (a browser that refuses it): the page works, online.
  });
  // A visit after the first: the worker may now fetch the documents that
  // the first visit left out, once the page is idle.
  const worker = navigator.serviceWorker.controller;
  if (worker) {
    const later = window.requestIdleCallback || ((f) => setTimeout(f, 2000));
    later(() => worker.postMessage('documents'));
  }
}
