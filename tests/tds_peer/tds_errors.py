"""The errors the test peer answers with, as SQL Server numbers them."""


class SqlError(Exception):
    """A server error. `aborts_batch`: the rest of the batch does not run
    (compile and name-resolution errors); otherwise only the statement
    fails and the batch goes on, as with constraint and conversion errors
    of SQL Server's default settings."""

    def __init__(self, number, text, severity=16, state=1, aborts_batch=False):
        super().__init__(text)
        self.number, self.text, self.severity, self.state = number, text, severity, state
        self.aborts_batch = aborts_batch
