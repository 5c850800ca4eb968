;;; emacs_lsp_test.el --- nibl-mode with Eglot and nibl-lsp, run by editors/test.sh  -*- lexical-binding: t; -*-

;;; Commentary:

;; Run in batch mode, without -Q, so that Debian's elpa-eglot is there as
;; in a user's Emacs.  Eglot starts nibl-lsp from the PATH through the
;; entry that nibl-mode registers, and this does what a user would,
;; writing down what Emacs shows; test.sh compares that with what nibl
;; prints for the same sources.
;;
;; Environment: NIBL_EDITORS is editors/ of the source tree, NIBL_WORK the
;; directory of the cases, NIBL_TAG names the result files.  NIBL_ORDER
;; "eglot" loads Eglot first and leaves nibl-mode to its autoloads;
;; "mode" loads nibl-mode first.  The case, lsp-case in NIBL_WORK, says
;; what to type, look up and rename.

;;; Code:

(require 'cl-lib)

(defvar nibl-test-work (file-name-as-directory (getenv "NIBL_WORK")))
(defvar nibl-test-tag (getenv "NIBL_TAG"))
(defvar nibl-test-lisp (expand-file-name "emacs" (getenv "NIBL_EDITORS")))

(defun nibl-test-write (lines name)
  "Write LINES into the result file of NAME."
  (with-temp-file (expand-file-name (concat name "." nibl-test-tag)
                                    nibl-test-work)
    (dolist (line lines) (insert line "\n"))))

(defun nibl-test-case ()
  "The case: an alist of (KEY . WORDS) from lsp-case."
  (with-temp-buffer
    (insert-file-contents (expand-file-name "lsp-case" nibl-test-work))
    (mapcar (lambda (line) (let ((words (split-string line " " t)))
                             (cons (car words) (cdr words))))
            (split-string (buffer-string) "\n" t))))

(defun nibl-test-idle ()
  "Run the idle timers, as Emacs does when it waits for a key.
A batch Emacs never waits so, and Eglot sends a change once idle."
  (dolist (timer (copy-sequence timer-idle-list))
    (timer-event-handler timer)))

(defun nibl-test-wait (what predicate)
  "Wait for PREDICATE to hold, or fail naming WHAT after 10 seconds."
  (let ((end (+ (float-time) 10)))
    (while (and (not (funcall predicate)) (< (float-time) end))
      (accept-process-output nil 0.05)
      (flymake-start))
    (unless (funcall predicate) (error "No %s in 10 s" what))))

(defun nibl-test-goto (line word)
  "Go to the first WORD on LINE."
  (goto-char (point-min))
  (forward-line (1- line))
  (search-forward word (line-end-position))
  (goto-char (match-beginning 0)))

(defun nibl-test-text (diagnostic)
  "The first line of DIAGNOSTIC's message, as Eglot lists it.
Eglot puts the diagnostic's source and code before the message:
\"nibl [syntax-error]: \"."
  (let ((text (car (split-string (flymake-diagnostic-text diagnostic) "\n"))))
    (if (string-match "\\`nibl \\[[a-z][a-z0-9-]*\\]: " text)
        (substring text (match-end 0))
      text)))

(defun nibl-test-errors ()
  "The error diagnostics of the buffer as LINE|MESSAGE, by line."
  (let (out)
    (dolist (d (flymake-diagnostics))
      (when (eq (flymake-diagnostic-type d) 'eglot-error)
        (push (cons (line-number-at-pos (flymake-diagnostic-beg d))
                    (nibl-test-text d))
              out)))
    (mapcar (lambda (e) (format "%d|%s" (car e) (cdr e)))
            (sort out (lambda (x y) (< (car x) (car y)))))))

(defun nibl-test-shown (part)
  "What ElDoc shows with point on PART: the nibbles of a hover, or the
signature.  Eglot asks for both and shows the signature where one comes."
  (let (shown)
    (let ((eldoc-display-functions
           (list (lambda (docs _) (setq shown (mapconcat #'car docs "\n"))))))
      (eldoc-print-current-symbol-info t)
      (nibl-test-wait (concat "ElDoc on " part) (lambda () shown))
      ;; The hover comes after a pause, in case the signature follows.
      (accept-process-output nil 0.5))
    (if (not (string-match-p "stores at" shown))
        (concat "signature " (car (split-string shown "\n")))
      (let (nibbles (start 0))
        (while (string-match "^ +\\([0-9a-f][0-9a-f]\\)h +\\([0-9a-f]\\)\\b" shown start)
          (push (concat (match-string 1 shown) ":" (match-string 2 shown)) nibbles)
          (setq start (match-end 0)))
        (mapconcat #'identity (nreverse nibbles) " ")))))

(defun nibl-test-run ()
  "Visit the case's source and ask the server."
  (let* ((case (nibl-test-case))
         (source (expand-file-name (cadr (assoc "source" case)) nibl-test-work))
         (type (cdr (assoc "type" case)))
         (refer (cdr (assoc "refer" case)))
         (rename (cdr (assoc "rename" case)))
         (statement (cdr (assoc "statement" case))))
    (push nibl-test-lisp load-path)
    (pcase (getenv "NIBL_ORDER")
      ("eglot" (require 'eglot)
       (load (expand-file-name "50nibl-mode.el" nibl-test-lisp) nil t))
      ("mode" (require 'nibl-mode) (require 'eglot))
      (order (error "Unknown NIBL_ORDER %S" order)))
    ;; As the README says; it connects after the command.
    (add-hook 'nibl-mode-hook #'nibl-eglot-ensure)
    (set-buffer (find-file-noselect source))
    (unless (eq major-mode 'nibl-mode) (error "%s is in %s" source major-mode))
    (run-hooks 'post-command-hook)
    (unless (eglot-managed-p) (error "Eglot does not manage %s" source))

    (nibl-test-goto (string-to-number (car refer)) (cadr refer))
    (let ((hover (jsonrpc-request (eglot--current-server-or-lose)
                                  :textDocument/hover
                                  (eglot--TextDocumentPositionParams))))
      (nibl-test-write
       (split-string (let ((contents (plist-get hover :contents)))
                       (if (stringp contents) contents
                         (plist-get contents :value)))
                     "\n")
       "hover"))
    ;; ElDoc on each part of a statement line.
    (switch-to-buffer (current-buffer))
    (nibl-test-write
     (mapcar (lambda (part)
               (nibl-test-goto (string-to-number (car statement)) part)
               (concat part "|" (nibl-test-shown part)))
             (cdr statement))
     "eldoc")
    (nibl-test-goto (string-to-number (car refer)) (cadr refer))
    (xref-find-definitions (xref-backend-identifier-at-point 'eglot))
    (nibl-test-write (list (format "%d|%s" (line-number-at-pos)
                                   (thing-at-point 'symbol t)))
                     "definition")

    ;; Typed, not saved: the diagnostics follow the text.
    (goto-char (point-min))
    (forward-line (1- (string-to-number (car type))))
    (insert (mapconcat #'identity (cdr type) " ") "\n")
    (nibl-test-idle)
    (nibl-test-wait "diagnostics after typing" #'nibl-test-errors)
    (nibl-test-write (nibl-test-errors) "typed")
    (when (or (not (buffer-modified-p))
              (with-temp-buffer
                (insert-file-contents source)
                (search-forward (mapconcat #'identity (cdr type) " ") nil t)))
      (error "The typed text was saved"))
    (forward-line -1)
    (delete-region (point) (line-beginning-position 2))
    (nibl-test-idle)
    (nibl-test-wait "diagnostics after the deletion"
                    (lambda () (null (nibl-test-errors))))

    (nibl-test-goto (string-to-number (car rename)) (cadr rename))
    (eglot-rename (nth 2 rename))
    (write-region nil nil (expand-file-name (concat "renamed." nibl-test-tag)
                                            nibl-test-work)
                  nil 'quiet)))

(defun nibl-test-learned ()
  "The learner's cases: an alist of (KEY . WORDS) from learner-case."
  (with-temp-buffer
    (insert-file-contents (expand-file-name "learner-case" nibl-test-work))
    (mapcar (lambda (line) (split-string line " " t))
            (split-string (buffer-string) "\n" t))))

(defun nibl-test-hover (word)
  "What Eglot's hover for ElDoc gives with point on WORD: its nibbles, as
ADDRESS:NIBBLE each.  ElDoc shows the signature instead where the server
also answers one."
  (let (shown)
    (eglot-hover-eldoc-function (lambda (info &rest _) (setq shown (or info ""))))
    (nibl-test-wait (concat "the hover on " word) (lambda () shown))
    (let (nibbles (start 0))
      (while (string-match "^ +\\([0-9a-f][0-9a-f]\\)h +\\([0-9a-f]\\)\\b" shown start)
        (push (concat (match-string 1 shown) ":" (match-string 2 shown)) nibbles)
        (setq start (match-end 0)))
      (mapconcat #'identity (nreverse nibbles) " "))))

(defun nibl-test-visit-managed (name)
  "Visit NAME of the learner's directory, with Eglot connected to it."
  (set-buffer (find-file-noselect
               (expand-file-name (concat "learner-" nibl-test-tag "/" name)
                                 nibl-test-work)))
  (switch-to-buffer (current-buffer))
  (run-hooks 'post-command-hook)
  (unless (eglot-managed-p) (error "Eglot does not manage %s" name)))

(defun nibl-test-learner ()
  "The learner's cases: the typo's mark, its quick fix through
`eglot-code-actions', the mended line's hovers as Eglot gives them, a refused
rename, and a provisional warning."
  (let* ((case (nibl-test-learned))
         (typo (cdr (assoc "typo" case)))
         (line (string-to-number (car typo)))
         (hover (cdr (assoc "hover" case)))
         (refuse (cdr (assoc "refuse" case))))
    (nibl-test-visit-managed "typo.asm")
    (nibl-test-wait "the typo marked" #'nibl-test-errors)
    (nibl-test-write
     (cl-loop for d in (flymake-diagnostics)
              when (eq (flymake-diagnostic-type d) 'eglot-error)
              collect (let ((beg (flymake-diagnostic-beg d))
                            (end (flymake-diagnostic-end d)))
                        (format "%d|%d|%d|%s" (line-number-at-pos beg)
                                (save-excursion (goto-char beg) (current-column))
                                (save-excursion (goto-char end) (current-column))
                                (nibl-test-text d))))
     "mark")

    ;; The fix, as a user takes the one offered first with RET.
    (nibl-test-goto line (nth 1 typo))
    (let ((tick (buffer-chars-modified-tick))
          ;; As from the keyboard: no menu pops up.
          (last-nonmenu-event ?\r))
      (cl-letf (((symbol-function 'completing-read)
                 (lambda (_prompt _table &optional _pred _match _initial _history default
                                  &rest _)
                   (if (consp default) (car default) default))))
        (call-interactively #'eglot-code-actions))
      (unless (/= tick (buffer-chars-modified-tick)) (error "The quick fix changed nothing")))
    (save-buffer)
    (nibl-test-idle)
    (nibl-test-wait "the diagnostics of the mended line"
                    (lambda () (null (nibl-test-errors))))
    (nibl-test-write
     (mapcar (lambda (word)
               (nibl-test-goto (string-to-number (car hover)) word)
               (concat word "|" (nibl-test-hover word)))
             (cdr hover))
     "learner-hover")

    ;; A refused rename: the message that Emacs shows.
    (nibl-test-goto (string-to-number (car refuse)) (nth 1 refuse))
    (let ((reason (with-temp-buffer
                    (insert-file-contents (expand-file-name "refusal" nibl-test-work))
                    (string-trim (buffer-string))))
          (tick (buffer-chars-modified-tick))
          (said "nothing"))
      (condition-case err
          (eglot-rename (nth 2 refuse))
        (error (setq said (error-message-string err))))
      (nibl-test-write (list (if (= tick (buffer-chars-modified-tick)) "unchanged" "changed")
                             (if (string-search reason said) "shown" said))
                       "refused"))

    (nibl-test-visit-managed "provisional.asm")
    (let (shown)
      (nibl-test-wait "the provisional warning"
                      (lambda ()
                        (setq shown
                              (cl-loop for d in (flymake-diagnostics)
                                       for type = (flymake-diagnostic-type d)
                                       when (memq type '(eglot-error eglot-warning))
                                       collect (cons (line-number-at-pos (flymake-diagnostic-beg d))
                                                     (format "%s|%s"
                                                             (if (eq type 'eglot-error) "error" "warning")
                                                             (nibl-test-text d)))))
                        (cdr shown)))
      (nibl-test-write (mapcar (lambda (e) (format "%d|%s" (car e) (cdr e)))
                               (sort shown (lambda (x y) (< (car x) (car y)))))
                       "provisional"))))

(defun nibl-test-without-server ()
  "With no nibl-lsp on the PATH, the README's hook starts nothing, and
no command reports an error after it."
  (push nibl-test-lisp load-path)
  (require 'eglot)
  (require 'nibl-mode)
  (add-hook 'nibl-mode-hook #'nibl-eglot-ensure)
  (set-buffer (find-file-noselect
               (expand-file-name (concat "learner-" nibl-test-tag "/typo.asm")
                                 nibl-test-work)))
  (let ((errors "none"))
    (condition-case err
        (run-hooks 'post-command-hook)
      (error (setq errors (error-message-string err))))
    (nibl-test-write (list (format "mode %s" major-mode)
                           (format "managed %s" (and (eglot-managed-p) t))
                           (format "errors %s" errors))
                     "without-server")))

(unless (locate-library "eglot")
  (nibl-test-write nil "no-eglot")
  (kill-emacs 0))

(condition-case err
    (progn
      (if (getenv "NIBL_WITHOUT_SERVER")
          (nibl-test-without-server)
        (nibl-test-run)
        (nibl-test-learner))
      (kill-emacs 0))
  (error
   (nibl-test-write (list (error-message-string err)) "error")
   (kill-emacs 1)))

;;; emacs_lsp_test.el ends here
